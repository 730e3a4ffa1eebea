## Calls polyfeas through the paths that touch the host's memory: valid
## calls with every result count, every setting and every console output,
## every kind of invalid input (so every error exit), non-finite data and
## extra inputs; then both plug-ins a thousand times with good inputs and a
## thousand times with bad ones, so that a leak of a few bytes per call
## stands out. Run under valgrind by scripts/octave_memcheck.sh, which
## judges the memory errors; this script only checks that each call ends
## the way it must, and prints "memcheck_calls: done" when all did.
1;

function check (condition, what)
  if (! condition)
    error ("memcheck_calls: %s", what);
  end
end

function expect_error (varargin)
  failed = false;
  try
    evalc ("polyfeas (varargin{:});");
  catch
    failed = true;
  end
  check (failed, "an invalid call returned");
end

[i, j] = ndgrid (1:42, 1:8);
A = cos (0.7 * i .* j + 0.3 * j);
b = ones (42, 1);
P = struct ("A", A, "b", b);
quiet = struct ("verbose", 0);

## Valid calls, with 0, 1 and 2 results.
evalc ("polyfeas (P, quiet);");
evalc ("v = polyfeas (P, quiet);");
check (isequal (size (v.lambda), [8 1]), "lambda is not 8x1");
evalc ("[v, s] = polyfeas (P);");
check (s.converged == 1, "the feasible problem did not converge");

## Every setting, and every kind of console output.
all_on = struct ("eps", 1e-6, "max_iters", 30, "refine_steps", 3, "verbose", 1, ...
                 "better_start", 0, "verbose_refinement", 1, "debug", 1, ...
                 "kkt_reg", 1e-8, "s_init", 2, "z_init", 0.5, "resid_tol", 1e-7, ...
                 "extra_solves", 2, "prepare_for_c", 1);
evalc ("[v, s] = polyfeas (P, all_on);");
## Settings of other classes and shapes, and extra fields.
odd = struct ("max_iters", int32 (7), "verbose", false, "eps", single (1e-3), ...
              "debug", sparse (1), "refine_steps", [2 3; 4 5], "unknown", "x");
evalc ("[v, s] = polyfeas (P, odd);");
check (s.steps <= 7, "max_iters = int32(7) was not honoured");

## Non-finite and extreme data: the call returns, converged is 0.
for value = {NaN, Inf, -Inf}
  Q = P;
  Q.A(5, 3) = value{1};
  evalc ("[v, s] = polyfeas (Q, quiet);");
  check (s.converged == 0 && s.steps == 25, "non-finite A converged");
  Q = P;
  Q.b(7) = value{1};
  evalc ("[v, s] = polyfeas (Q, quiet);");
  check (s.converged == 0, "non-finite b converged");
end
for settings = {struct("kkt_reg", 0), struct("kkt_reg", -1), struct("eps", 0), ...
                struct("resid_tol", NaN), struct("max_iters", 1e12), ...
                struct("max_iters", -Inf), struct("z_init", 0, "better_start", 0)}
  evalc ("[v, s] = polyfeas (P, setfield (settings{1}, 'verbose', 0));");
  check (any (s.converged == [0 1]), "converged is neither 0 nor 1");
end
Q = P;
Q.A = A * 1e300;
evalc ("[v, s] = polyfeas (Q, quiet);");
Q.A = A * 1e-310;
evalc ("[v, s] = polyfeas (Q, quiet);");

## Invalid inputs: every check of A and b, and bad settings values.
expect_error ();
expect_error (struct ("b", b));
expect_error (struct ("A", A));
expect_error (struct ());
expect_error (struct ("A", A', "b", b));
expect_error (struct ("A", A + 1i, "b", b));
expect_error (struct ("A", sparse (A), "b", b));
expect_error (struct ("A", single (A), "b", b));
expect_error (struct ("A", int8 (A), "b", b));
expect_error (struct ("A", A, "b", b'));
expect_error (struct ("A", A, "b", zeros (0, 1)));
expect_error (struct ("A", A, "b", "b"));
expect_error (P, struct ("eps", "x"));
expect_error (P, struct ("max_iters", []));
expect_error (P, struct ("debug", {{1}}));
expect_error (P, struct ("verbose", NaN));

## Inputs that are not structures, or structure arrays without elements:
## their outcome is the Octave suite's to judge; here only their memory
## accesses matter, so either ending is accepted.
for value = {5, "params", {A, b}, true, struct("A", {}, "b", {})}
  try
    evalc ("polyfeas (value{1});");
  catch
  end
  try
    evalc ("polyfeas (P, value{1});");
  catch
  end
end

## More inputs than are read, and a valid call after all of the above.
evalc ("[v, s] = polyfeas (P, quiet, 1, {2}, 'three');");
evalc ("[v2, s2] = polyfeas (P, quiet);");
check (isequal (v2.lambda, v.lambda), "a later valid call differs");

## Many calls of each plug-in, good and failing, each looking up fields of
## both its structures.
function call_repeatedly (plugin, good, bad)
  for k = 1:1000
    [v, s] = feval (plugin, good{:});
  end
  check (s.converged(1) == 1, [plugin " did not converge"]);
  failures = 0;
  for k = 1:1000
    try
      feval (plugin, bad{mod (k - 1, numel (bad)) + 1}{:});
    catch
      failures++;
    end
  end
  check (failures == 1000, [plugin " returned for a bad input"]);
end

bad_calls = {{P, struct("eps", "x")}, {struct("A", A, "b", b'), quiet}, ...
             {struct("b", b), quiet}};
call_repeatedly ("polyfeas", {P, quiet}, bad_calls);
call_repeatedly ("polyfeas_batch", {P, quiet}, ...
                 [bad_calls, {{P, struct("verbose", 1)}, {P, struct("maxiters", 3)}, ...
                              {P, struct("eps", -1)}, {P, 5}}]);

printf ("memcheck_calls: done\n");
