## Every error of polyfeas carries its identifier in Octave's err.identifier,
## and its message as before (batch_test.m does the same for polyfeas_batch).

%!test
%! [p, A, b] = pf_problem ("feasible");
%! bad_A = struct ("A", A.', "b", b);
%! cases = {
%!   "polyfeas", {}, "polyfeas:notEnoughArguments", "Not enough arguments";
%!   "polyfeas", {bad_A}, "polyfeas:invalidParameters", "invalid parameters found.";
%!   "polyfeas", {p, struct("max_iters", NaN)}, "polyfeas:invalidSetting", "settings.max_iters must not be NaN.";
%!   "polyfeas", {p, struct("eps", "small")}, "polyfeas:invalidSetting", "settings.eps must be a numeric scalar.";
%! };
%! for k = 1:rows (cases)
%!   [name, inputs, identifier, message] = cases{k, :};
%!   label = sprintf ("%s, case %d", name, k);
%!   err = [];
%!   evalc ("try, feval (name, inputs{:}); catch err, end");
%!   pf_assert (isempty (err), false, [label ": an error"]);
%!   pf_assert (err.identifier, identifier, [label ": identifier"]);
%!   pf_assert (strncmp (err.message, [name ": "], numel (name) + 2) && ...
%!              ! isempty (strfind (err.message, message)), true, [label ": message '" err.message "'"]);
%! endfor
