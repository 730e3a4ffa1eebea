## params and settings that are not structures, or structure arrays without
## elements: the gateway finds none of their fields, as MATLAB's mxGetField
## reports for them. (Octave's own mxGetField raises an error for a
## non-structure and reads past the end of an empty structure array, so the
## gateway must not hand it either.) Kept apart from the other input tests so
## that a crash here cannot hide their results.

%!test
%! [~, A, b] = pf_problem ("feasible");
%! both_missing = "could not find params.A.\ncould not find params.b.\nError: 2 parameters are invalid.\n";
%! for value = {5, "params", {A, b}, int32(1), true, struct("A", {}, "b", {})}
%!   [console, message, out] = pf_call (2, value{1});
%!   assert (console, both_missing);
%!   assert (message, "polyfeas: invalid parameters found.");
%!   assert (isempty (out{1}) && isempty (out{2}));
%! endfor

%!test
%! P = pf_problem ("feasible");
%! [ref_console, ~, ref] = pf_call (2, P);
%! for settings = {5, "verbose", {}, false, struct("verbose", {}, "max_iters", {})}
%!   [console, message, out] = pf_call (2, P, settings{1});
%!   assert (message, "");
%!   assert (console, ref_console);
%!   assert (pf_bits (out{1}.lambda), pf_bits (ref{1}.lambda));
%! endfor
