function [params, A, b] = pf_problem(kind)
  % Fixed problems of the plug-in's shape, made without a random generator,
  % as a params structure and as its two fields.
  %   "feasible":   lambda = 0 satisfies every row with slack 1.
  %   "infeasible": rows 1 and 2 are a and -a, and both ask for at most -1,
  %                 which no lambda meets (their sum would be 0 <= -2).
  [i, j] = ndgrid(1:42, 1:8);
  A = cos(0.7 * i .* j + 0.3 * j);
  b = ones(42, 1);
  switch (kind)
    case "feasible"
    case "infeasible"
      A(2, :) = -A(1, :);
      b(1:2) = -1;
    otherwise
      error("pf_problem: unknown kind '%s'", kind);
  end
  params = struct("A", A, "b", b);
end
