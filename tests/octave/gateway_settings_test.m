## Settings as Octave users write them: logical, integer and single values are
## taken by value, integers truncated toward zero; empty and non-numeric values
## and NaN for an integer setting are errors; unknown fields are ignored.

%!shared table_header
%! table_header = "iter     objv        gap       |Ax-b|    |Gx+s-h|    step\n";

%!function rows = table_rows (console)
%!  rows = numel (regexp (console, '(?m)^ *\d+   ', "match"));
%!endfunction

%!test
%! ## max_iters on the infeasible problem, which runs every iteration it may.
%! I = pf_problem ("infeasible");
%! cases = {
%!   int32(3),   3
%!   uint8(4),   4
%!   int8(-3),   0
%!   true,       1
%!   false,      0
%!   single(2.9), 2
%!   2.999,      2
%!   -0.5,       0
%!   [3, 7],     3
%!   30.9,       30
%! };
%! for k = 1:rows (cases)
%!   [console, message, out] = pf_call (2, I, struct ("max_iters", cases{k, 1}));
%!   pf_assert (message, "", sprintf ("case %d", k));
%!   pf_assert (out{2}.steps, cases{k, 2}, sprintf ("case %d", k));
%!   assert (out{2}.converged, 0);
%!   assert (table_rows (console), cases{k, 2});
%!   assert (strncmp (console, table_header, numel (table_header)));
%! endfor

%!test
%! ## verbose: anything that truncates to 0 silences the table.
%! F = pf_problem ("feasible");
%! for value = {false, int32(0), 0.5, single(-0.9), uint16(0)}
%!   [console, message, out] = pf_call (2, F, struct ("verbose", value{1}));
%!   assert (message, "");
%!   assert (console, "");
%!   assert (out{2}.converged, 1);
%! endfor
%! for value = {true, int64(2), -1, single(1.5)}
%!   console = pf_call (2, F, struct ("verbose", value{1}));
%!   assert (strncmp (console, table_header, numel (table_header)));
%! endfor

%!test
%! ## Rejected values: the call ends before params are read or anything printed.
%! F = pf_problem ("feasible");
%! cases = {
%!   "max_iters",     [],           "settings.max_iters must be a numeric scalar."
%!   "eps",           "abc",        "settings.eps must be a numeric scalar."
%!   "verbose",       {1},          "settings.verbose must be a numeric scalar."
%!   "debug",         struct(),     "settings.debug must be a numeric scalar."
%!   "kkt_reg",       zeros(0, 1),  "settings.kkt_reg must be a numeric scalar."
%!   "extra_solves",  zeros(1, 0),  "settings.extra_solves must be a numeric scalar."
%!   "max_iters",     NaN,          "settings.max_iters must not be NaN."
%!   "prepare_for_c", single(NaN),  "settings.prepare_for_c must not be NaN."
%!   "extra_solves",  [NaN, 1],     "settings.extra_solves must not be NaN."
%! };
%! for k = 1:rows (cases)
%!   [console, message, out] = pf_call (2, F, struct (cases{k, 1}, {cases{k, 2}}));
%!   pf_assert (console, "", sprintf ("case %d", k));
%!   pf_assert (message, ["polyfeas: " cases{k, 3}], sprintf ("case %d", k));
%!   assert (isempty (out{1}) && isempty (out{2}));
%! endfor
%! ## Settings are read before params: a bad setting wins over bad params.
%! [console, message] = pf_call (2, struct (), struct ("eps", "x"));
%! assert (console, "");
%! assert (message, "polyfeas: settings.eps must be a numeric scalar.");
%! ## Keys are read in their fixed order (eps first), not in field order.
%! [~, message] = pf_call (2, F, struct ("prepare_for_c", [], "eps", []));
%! assert (message, "polyfeas: settings.eps must be a numeric scalar.");

%!test
%! ## NaN is a valid value for a double setting: the stopping test never passes.
%! F = pf_problem ("feasible");
%! for key = {"eps", "resid_tol"}
%!   [console, message, out] = pf_call (2, F, struct (key{1}, NaN, "verbose", 0));
%!   assert (message, "");
%!   pf_assert ([out{2}.steps, out{2}.converged], [25, 0], key{1});
%! endfor

%!test
%! ## Unknown or differently cased fields change nothing.
%! F = pf_problem ("feasible");
%! [ref_console, ~, ref] = pf_call (2, F);
%! [console, message, out] = pf_call (2, F, struct ("Verbose", 0, "max_iter", 1, "unknown", "x"));
%! assert (message, "");
%! assert (console, ref_console);
%! assert (pf_bits (out{1}.lambda), pf_bits (ref{1}.lambda));

%!test
%! ## prepare_for_c: any value that truncates to non-zero prints A (column-major)
%! ## and b as C assignments with %.6g, before the iteration table.
%! F = pf_problem ("feasible");
%! dump = ["settings.prepare_for_c == 1. thus, outputting for C.\n", ...
%!         sprintf("  params.A[%d] = %.6g;\n", [0:335; F.A(:).']), ...
%!         sprintf("  params.b[%d] = %.6g;\n", [0:41; F.b.'])];
%! for value = {1, true, 2, -1, int32(7), 0.5, single(-0.7), 0}
%!   console = pf_call (2, F, struct ("prepare_for_c", value{1}, "verbose", 0));
%!   if (fix (double (value{1})) != 0)
%!     assert (console, dump);
%!   else
%!     assert (console, "");
%!   end
%! endfor

%!test
%! ## extra_solves: the table only for the first solve, steps of the first
%! ## solve, and the same final iterate (each solve starts afresh).
%! F = pf_problem ("feasible");
%! [ref_console, ~, ref] = pf_call (2, F);
%! for value = {int32(3), 2.7, true}
%!   [console, message, out] = pf_call (2, F, struct ("extra_solves", value{1}));
%!   assert (message, "");
%!   assert (console, ref_console);
%!   assert (out{2}.steps, ref{2}.steps);
%!   assert (pf_bits (out{1}.lambda), pf_bits (ref{1}.lambda));
%! endfor
