## What a call returns, for each number of requested results, and what the
## plug-in's records keep from one call to the next while Octave keeps the
## MEX file loaded (until `clear polyfeas`).

%!shared minus_zero
%! minus_zero = bitshift (uint64 (1), 63);  # the bits of -0

%!test
%! ## A feasible problem: converged, lambda satisfies A*lambda <= b to within
%! ## the residual tolerance, the objective is -0, one table row per step.
%! F = pf_problem ("feasible");
%! [console, message, out] = pf_call (2, F);
%! [vars, status] = out{:};
%! assert (message, "");
%! assert (fieldnames (vars), {"lambda"});
%! assert (fieldnames (status), {"optval"; "gap"; "steps"; "converged"});
%! assert (size (vars.lambda), [8, 1]);
%! for name = fieldnames (status).'
%!   value = status.(name{1});
%!   assert (isa (value, "double") && isreal (value) && isscalar (value), name{1});
%! endfor
%! assert (status.converged, 1);
%! assert (status.steps >= 1 && status.steps < 25);
%! assert (status.gap < 1e-4);
%! assert (max (F.A * vars.lambda - F.b) <= 1e-6);
%! assert (pf_bits (status.optval), minus_zero);
%! lines = strsplit (console(1:end-1), "\n");
%! assert (numel (lines), status.steps + 1);
%! assert (cellfun (@(line) sscanf (line, "%d", 1), lines(2:end)), 1:status.steps);

%!test
%! ## An infeasible problem runs every iteration and does not converge.
%! I = pf_problem ("infeasible");
%! [console, message, out] = pf_call (2, I);
%! assert (message, "");
%! assert ([out{2}.steps, out{2}.converged], [25, 0]);
%! assert (numel (strfind (console, "\n")), 26);

%!test
%! ## Zero, one or two requested results: the same solution each time; with
%! ## none, Octave puts vars in ans.
%! F = pf_problem ("feasible");
%! [~, ~, two] = pf_call (2, F);
%! [~, ~, one] = pf_call (1, F);
%! [~, message, none] = pf_call (0, F);
%! assert (message, "");
%! assert (pf_bits (one{1}.lambda), pf_bits (two{1}.lambda));
%! assert (pf_bits (none{1}.lambda), pf_bits (two{1}.lambda));
%! assert (fieldnames (none{1}), {"lambda"});
%! ## Asking for a third result is Octave's error, after the call.
%! try
%!   [a, b, c] = polyfeas (F);
%!   error ("three results were given");
%! catch err
%!   assert (isempty (strfind (err.message, "three results were given")));
%! end_try_catch

%!test
%! ## Records start at zero when the MEX file is loaded and keep what the last
%! ## solve left: max_iters = 0 writes neither gap nor optval.
%! F = pf_problem ("feasible");
%! I = pf_problem ("infeasible");
%! clear polyfeas
%! no_iterations = struct ("max_iters", 0);
%! [console, ~, out] = pf_call (2, F, no_iterations);
%! assert (console, "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n");
%! assert ([out{2}.steps, out{2}.converged], [0, 0]);
%! assert (pf_bits ([out{2}.gap; out{2}.optval]), uint64 ([0; 0]));
%! [~, ~, solved] = pf_call (2, F);
%! [~, ~, out] = pf_call (2, I, no_iterations);
%! assert (pf_bits (out{2}.gap), pf_bits (solved{2}.gap));
%! assert (pf_bits (out{2}.optval), minus_zero);
%! assert (out{2}.converged, 0);
%! clear polyfeas
%! [~, ~, out] = pf_call (2, I, no_iterations);
%! assert (pf_bits ([out{2}.gap; out{2}.optval]), uint64 ([0; 0]));

%!test
%! ## Settings are reset at the start of every call.
%! F = pf_problem ("feasible");
%! [~, ~, ref] = pf_call (2, F);
%! pf_call (2, F, struct ("max_iters", 1, "verbose", 0, "eps", 1e300));
%! [console, ~, out] = pf_call (2, F);
%! assert (! isempty (console));
%! assert (out{2}.steps, ref{2}.steps);
%! assert (pf_bits (out{1}.lambda), pf_bits (ref{1}.lambda));

%!test
%! ## A call that fails its checks (with a valid A and an invalid b, whose A is
%! ## still taken) leaves nothing behind that changes the next call's answer,
%! ## compared with a freshly loaded plug-in.
%! F = pf_problem ("feasible");
%! I = pf_problem ("infeasible");
%! clear polyfeas
%! [~, ~, fresh] = pf_call (2, F);
%! [~, message] = pf_call (2, struct ("A", I.A, "b", int32 (F.b)));
%! assert (message, "polyfeas: invalid parameters found.");
%! [~, message] = pf_call (2, struct ("b", I.b));
%! assert (message, "polyfeas: invalid parameters found.");
%! [~, ~, again] = pf_call (2, F);
%! assert (pf_bits (again{1}.lambda), pf_bits (fresh{1}.lambda));
%! assert (pf_bits ([again{2}.gap; again{2}.steps]), pf_bits ([fresh{2}.gap; fresh{2}.steps]));
