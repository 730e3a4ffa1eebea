## polyfeas_batch in Octave: each problem's results are the bits polyfeas
## gives for it alone (verbose off), whatever the number of threads; no
## problems give empty results; bad inputs are errors that name what is wrong.

%!shared A, b, N, quiet
%! N = 60;
%! [F, A1, b1] = pf_problem ("feasible");
%! [~, A2, b2] = pf_problem ("infeasible");
%! A = zeros (42, 8, N);
%! b = zeros (42, N);
%! for k = 1:N
%!   ## Feasible, nearly infeasible and infeasible problems, each a little apart.
%!   shift = cos (k * (1:42)') / 10;
%!   switch (mod (k, 3))
%!     case 0
%!       A(:, :, k) = A1 + shift / 3;  b(:, k) = b1 + shift;
%!     case 1
%!       A(:, :, k) = A1 .* (1 + shift / 5);  b(:, k) = 1e-9 * (1 + abs (shift));
%!     case 2
%!       A(:, :, k) = A2 + shift / 7;  b(:, k) = b2;
%!   endswitch
%! endfor
%! quiet = struct ("verbose", 0);

%!test
%! for threads = [1 3 0]
%!   [vars, status] = polyfeas_batch (struct ("A", A, "b", b), struct ("threads", threads));
%!   assert (size (vars.lambda), [8, N]);
%!   assert (fieldnames (status), {"optval"; "gap"; "steps"; "converged"; "max_violation"; ...
%!                                 "certified_feasible"; "certificate"; ...
%!                                 "infeasible_radius"; "verdict"; "stop_reason"; ...
%!                                 "objective"; "objective_bound"; "objective_bound_radius"});
%!   for k = 1:N
%!     [v, s] = polyfeas (struct ("A", A(:, :, k), "b", b(:, k)), quiet);
%!     assert (pf_bits (vars.lambda(:, k)), pf_bits (v.lambda));
%!     assert ([status.steps(k), status.converged(k)], [s.steps, s.converged]);
%!     assert (pf_bits (status.gap(k)), pf_bits (s.gap));
%!     if (s.converged)
%!       assert (pf_bits (status.optval(k)), pf_bits (s.optval));
%!     endif
%!     violation = max (A(:, :, k) * vars.lambda(:, k) - b(:, k));
%!     assert (abs (status.max_violation(k) - violation) <= 1e-12 * max (1, abs (violation)));
%!   endfor
%! endfor
%! assert (any (status.converged) && ! all (status.converged));

%!test
%! ## A settings structure made for polyfeas works when its printing keys are 0;
%! ## the solver's keys apply to every problem.
%! keys = struct ("verbose", 0, "debug", 0, "max_iters", 3, "refine_steps", 2);
%! [vars, status] = polyfeas_batch (struct ("A", A(:, :, 1:4), "b", b(:, 1:4)), keys);
%! for k = 1:4
%!   [v, s] = polyfeas (struct ("A", A(:, :, k), "b", b(:, k)), keys);
%!   assert (pf_bits (vars.lambda(:, k)), pf_bits (v.lambda));
%!   assert (status.steps(k), s.steps);
%! endfor
%! assert (all (status.steps <= 3));

%!test
%! ## Proven answers: the verdict follows the proofs; stopping when infeasible
%! ## stops the infeasible problems early, unconverged, and changes nothing of
%! ## the others. polyfeas reads neither key.
%! params = struct ("A", A, "b", b);
%! [~, off] = polyfeas_batch (params);
%! [v_on, on] = polyfeas_batch (params, struct ("stop_when_infeasible", 1));
%! assert (size (off.certificate), [42, N]);
%! assert (off.verdict, off.certified_feasible + 2 * (! off.certified_feasible & off.infeasible_radius >= 1e6));
%! infeasible = on.verdict == 2;
%! assert (infeasible, mod (1:N, 3) == 2);
%! assert (all (on.converged(infeasible) == 0 & on.steps(infeasible) < off.steps(infeasible)));
%! assert (all (on.infeasible_radius(infeasible) >= 1e6));
%! assert (all (abs (sum (on.certificate(:, infeasible)) - 1) < 1e-12));
%! assert (pf_bits (on.steps(! infeasible)), pf_bits (off.steps(! infeasible)));
%! problem = struct ("A", A(:, :, 2), "b", b(:, 2));
%! [v, s] = polyfeas (problem, struct ("verbose", 0, "stop_when_infeasible", 1, ...
%!                                     "infeasible_radius_goal", 1));
%! [v_quiet, s_quiet] = polyfeas (problem, quiet);
%! assert (pf_bits (v.lambda), pf_bits (v_quiet.lambda));
%! assert (fieldnames (s), fieldnames (s_quiet));
%! assert ([s.steps, s.converged], [off.steps(2), off.converged(2)]);

%!test
%! ## No problems: empty results of the right shapes.
%! [vars, status] = polyfeas_batch (struct ("A", zeros (42, 8, 0), "b", zeros (42, 0)));
%! assert (size (vars.lambda), [8, 0]);
%! assert (size (status.steps), [1, 0]);
%! assert (size (status.max_violation), [1, 0]);
%! assert (size (status.certificate), [42, 0]);
%! assert (size (status.verdict), [1, 0]);

%!test
%! ## One result asked for: vars only.
%! vars = polyfeas_batch (struct ("A", A(:, :, 1), "b", b(:, 1)));
%! assert (size (vars.lambda), [8, 1]);

%!test
%! ## params.c: boxes |lambda_j| <= u_j with the objective c, whose optimum
%! ## -sum(abs(c) .* u) is exact; the same bits on 1 and 3 threads.
%! M = 12;
%! [Ab, bb, c] = deal (zeros (42, 8, M), ones (42, M), zeros (8, M));
%! optimum = zeros (1, M);
%! for k = 1:M
%!   u = 1 + mod (k + (1:8)', 4);
%!   c(:, k) = mod (3 * k + (1:8)', 7) - 3;
%!   Ab(1:16, :, k) = [eye(8); -eye(8)];
%!   bb(1:16, k) = [u; u];
%!   optimum(k) = -sum (abs (c(:, k)) .* u);
%! endfor
%! params = struct ("A", Ab, "b", bb, "c", c);
%! [vars, status] = polyfeas_batch (params, struct ("optimal", 1, "threads", 1));
%! [vars3, status3] = polyfeas_batch (params, struct ("optimal", 1, "threads", 3));
%! assert (pf_bits (vars3.lambda), pf_bits (vars.lambda));
%! assert (pf_bits (status3.objective_bound), pf_bits (status.objective_bound));
%! assert (abs (status.objective - optimum) <= 1e-8 * max (1, abs (optimum)));
%! assert (all (status.objective_bound <= optimum));
%! assert (status.verdict, 3 * ones (1, M));
%! ## Without c: the fields of no objective.
%! [~, plain] = polyfeas_batch (struct ("A", Ab, "b", bb));
%! assert ([plain.objective; plain.objective_bound; plain.objective_bound_radius], ...
%!         repmat ([0; 0; Inf], 1, M));

%!error <c must be size \(8,2\) as A holds 2 problems, not \(8,3\)> polyfeas_batch (struct ("A", A(:, :, 1:2), "b", b(:, 1:2), "c", ones (8, 3)))
%!error <c must hold finite numbers, not NaN or Inf> polyfeas_batch (struct ("A", A(:, :, 1:2), "b", b(:, 1:2), "c", [ones(8, 1), NaN(8, 1)]))
%!error <parameter c must be a full matrix of doubles> polyfeas_batch (struct ("A", A(:, :, 1), "b", b(:, 1), "c", single (ones (8, 1))))
%!error <A must be size \(42,8,N\), or \(m,n,N\) with 1<=m<=42 and 1<=n<=8, not \(8,42\)> polyfeas_batch (struct ("A", A(:, :, 1).', "b", b(:, 1)))
%!error <b must be size \(42,2\) as A holds 2 problems, not \(42,3\)> polyfeas_batch (struct ("A", A(:, :, 1:2), "b", b(:, 1:3)))
%!error <parameter A must be a full matrix of doubles> polyfeas_batch (struct ("A", single (A), "b", b))
%!error <settings.verbose is refused> polyfeas_batch (struct ("A", A, "b", b), struct ("verbose", 1))
%!error <settings.extra_solves is refused> polyfeas_batch (struct ("A", A, "b", b), struct ("extra_solves", 3))
%!error <settings.threads must not be negative> polyfeas_batch (struct ("A", A, "b", b), struct ("threads", -2))
%!error <Not enough arguments> polyfeas_batch ()

%!test
%! ## Each kind of error carries its identifier.
%! P = struct ("A", A(:, :, 1:2), "b", b(:, 1:2));
%! calls = {@() polyfeas_batch(), "polyfeas_batch:notEnoughArguments";
%!          @() polyfeas_batch (struct ("A", A)), "polyfeas_batch:invalidParameters";
%!          @() polyfeas_batch (P, struct ("eps", "x")), "polyfeas_batch:invalidSetting";
%!          @() polyfeas_batch (P, struct ("debug", 1)), "polyfeas_batch:refusedSetting"};
%! for k = 1:rows (calls)
%!   try
%!     calls{k, 1}();
%!     error ("no error from call %d", k);
%!   catch err
%!     assert (err.identifier, calls{k, 2});
%!   end_try_catch
%! endfor

%!test
%! ## Settings no caller could mean: polyfeas_batch refuses each, naming it
%! ## (a key it does not know with the nearest one it does), while polyfeas
%! ## keeps taking the same structure as it always has.
%! P = struct ("A", A(:, :, 1), "b", b(:, 1));
%! unknown = "polyfeas_batch:unknownSetting";
%! invalid = "polyfeas_batch:invalidSetting";
%! cases = {struct("verbose", 0, "maxiters", 3), unknown, ...
%!            "settings.maxiters is not a setting of polyfeas_batch; the nearest is max_iters.";
%!          struct("max_iter", 3), unknown, ...
%!            "settings.max_iter is not a setting of polyfeas_batch; the nearest is max_iters.";
%!          struct("max_iters", [1 2]), invalid, "settings.max_iters must be a numeric scalar.";
%!          struct("max_iters", -1), invalid, "settings.max_iters must not be negative.";
%!          struct("refine_steps", -2), invalid, "settings.refine_steps must not be negative.";
%!          struct("eps", -1), invalid, "settings.eps must not be negative.";
%!          struct("eps", NaN), invalid, "settings.eps must not be NaN.";
%!          struct("resid_tol", NaN), invalid, "settings.resid_tol must not be NaN.";
%!          struct("kkt_reg", -1), invalid, "settings.kkt_reg must not be negative.";
%!          struct("kkt_reg", NaN), invalid, "settings.kkt_reg must not be NaN."};
%! for k = 1:rows (cases)
%!   try
%!     polyfeas_batch (P, cases{k, 1});
%!     error ("polyfeas_batch took settings %d", k);
%!   catch err
%!     assert (err.identifier, cases{k, 2});
%!     assert (err.message, ["polyfeas_batch: " cases{k, 3}]);
%!   end_try_catch
%!   [~, s] = polyfeas (P, setfield (cases{k, 1}, "verbose", 0));
%!   assert (any (s.converged == [0 1]));
%! endfor

%!test
%! ## Settings that are not one structure are refused; a structure made for
%! ## polyfeas with verbose 0, with every one of its keys, is taken as it is.
%! P = struct ("A", A(:, :, 1:2), "b", b(:, 1:2));
%! for settings = {5, "verbose", {}, [], struct("verbose", {}), struct("verbose", {0, 0})}
%!   try
%!     polyfeas_batch (P, settings{1});
%!     error ("polyfeas_batch took settings of class %s", class (settings{1}));
%!   catch err
%!     assert (err.identifier, "polyfeas_batch:invalidSetting");
%!     assert (err.message, "polyfeas_batch: settings must be a 1x1 structure.");
%!   end_try_catch
%! endfor
%! keys = struct ("eps", 1e-5, "max_iters", 20, "refine_steps", 2, "verbose", 0, ...
%!                "better_start", 1, "verbose_refinement", 0, "debug", 0, "kkt_reg", 1e-8, ...
%!                "s_init", 1, "z_init", 1, "resid_tol", 1e-7, "extra_solves", 0, ...
%!                "prepare_for_c", 0);
%! vars = polyfeas_batch (P, keys);
%! [v, s] = polyfeas (struct ("A", A(:, :, 2), "b", b(:, 2)), keys);
%! assert (pf_bits (vars.lambda(:, 2)), pf_bits (v.lambda));

## Smaller problems, m x n x N: the bits of polyfeas on each problem padded
## by hand (rows 0*x <= 1, zero columns), lambda n x N and the certificate
## m x N, whose padded rows take no part; sizes beyond 42x8 are refused.
%!test
%! sizes = [1 1; 1 8; 42 1; 10 8; 30 5; 42 3];
%! for t = 1:rows (sizes)
%!   m = sizes(t, 1);  n = sizes(t, 2);
%!   As = zeros (m, n, 6);  bs = zeros (m, 6);
%!   for k = 1:6
%!     As(:, :, k) = sin ((1:m)' * (1:n) + k);
%!     bs(:, k) = As(:, :, k) * cos ((1:n)' + k) + 0.5;
%!   endfor
%!   if (m == 1)
%!     As(:, :, 2:2:6) = 0;  bs(:, 2:2:6) = -1;
%!   else
%!     As(2, :, 2:2:6) = -As(1, :, 2:2:6);  bs(1:2, 2:2:6) = -1;
%!   endif
%!   [vars, status] = polyfeas_batch (struct ("A", As, "b", bs));
%!   assert (size (vars.lambda), [n, 6]);
%!   assert (size (status.certificate), [m, 6]);
%!   assert (status.verdict, repmat ([1 2], 1, 3));
%!   for k = 1:6
%!     A = zeros (42, 8);  A(1:m, 1:n) = As(:, :, k);
%!     b = ones (42, 1);  b(1:m) = bs(:, k);
%!     [v, s] = polyfeas (struct ("A", A, "b", b), quiet);
%!     assert (pf_bits (vars.lambda(:, k)), pf_bits (v.lambda(1:n)));
%!     assert ([status.steps(k), status.converged(k)], [s.steps, s.converged]);
%!     assert (pf_bits (status.gap(k)), pf_bits (s.gap));
%!   endfor
%! endfor
%!error <A must be size \(42,8,N\), or \(m,n,N\) with 1<=m<=42 and 1<=n<=8, not \(43,8\)> polyfeas_batch (struct ("A", ones (43, 8), "b", ones (43, 1)))
%!error <b must be size \(30,2\) as A holds 2 problems, not \(42,2\)> polyfeas_batch (struct ("A", ones (30, 5, 2), "b", ones (42, 2)))
