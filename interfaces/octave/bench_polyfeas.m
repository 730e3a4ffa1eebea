## -*- texinfo -*-
## @deftypefn {} {@var{r} =} bench_polyfeas (@var{mex_dir}, @var{problem_file}, @var{rounds})
## Time per call of @code{polyfeas (params, settings)} (settings.verbose = 0)
## against Octave's own @code{glpk} on the same problems, in one run; then,
## where polyfeas_batch.mex is beside it, the time per problem of one
## @code{polyfeas_batch} call on 10,000 problems, on 1 thread and on every core.
##
## @var{mex_dir}: the directory holding polyfeas.mex; empty or absent means the
## newest build*/interfaces/octave/polyfeas.mex of this checkout.
##
## @var{problem_file}: the problem set written by
## @code{polyfeas_compare --write-problems FILE} (little-endian doubles, per
## problem the family 0/1/2, A column-major, b); empty or absent means a set of
## the same three families drawn here with Octave's generators (seeded, but not
## the same numbers as the C++ set).
##
## @var{rounds}: timed passes over the set (default 5); a problem's time is its
## median over the passes, the table shows the median and the 90th percentile
## over the problems of each family.
##
## Run it with, for example,
## @example
## octave-cli --eval "bench_polyfeas ('', '/tmp/polyfeas_problems.bin')"
## @end example
## @end deftypefn

function r = bench_polyfeas (mex_dir, problem_file, rounds)
  if (nargin < 1)
    mex_dir = "";
  endif
  if (nargin < 2)
    problem_file = "";
  endif
  if (nargin < 3 || isempty (rounds))
    rounds = 5;
  endif
  if (ischar (rounds))
    rounds = str2double (rounds);
  endif

  if (isempty (mex_dir))
    mex_dir = find_mex_dir ();
  endif
  addpath (mex_dir);
  printf ("polyfeas.mex from %s\n", mex_dir);

  if (isempty (problem_file))
    [A, b, family] = make_problems (200);
    printf ("problems: drawn in Octave (randn/rand state 20240611), %d per family\n", sum (family == 0));
  else
    [A, b, family] = read_problems (problem_file);
    printf ("problems: %s, %d per family\n", problem_file, sum (family == 0));
  endif
  n = numel (b);
  names = {"comfortable", "tight", "infeasible"};

  params = cell (n, 1);
  for k = 1:n
    params{k} = struct ("A", A{k}, "b", b{k});
  endfor
  settings = struct ("verbose", 0);
  ## No iteration: what is left is Octave's cost of the MEX call (arguments,
  ## result structures) plus the starting point, about one iteration's work.
  settings0 = struct ("verbose", 0, "max_iters", 0);

  c = zeros (8, 1);
  lb = -Inf (8, 1);
  ub = Inf (8, 1);
  ctype = repmat ("U", 42, 1);
  vartype = repmat ("C", 8, 1);
  glpk_on = struct ("msglev", 0, "presol", 1);   # Octave's default: simplex with presolve
  glpk_off = struct ("msglev", 0, "presol", 0);

  contenders = {"polyfeas(params, settings)", "glpk, simplex, presolve on (default)", ...
                "glpk, simplex, presolve off", "polyfeas with max_iters = 0"};
  ## call_floor.mex (bench/octave_call_floor.cpp), where it was built: a MEX
  ## call that reads and returns what polyfeas does and solves nothing.
  has_floor = exist ("call_floor") == 3;
  if (has_floor)
    contenders{end + 1} = "MEX call alone (call_floor)";
  endif
  nc = numel (contenders);
  verdict = zeros (n, nc);      # 1 feasible, 0 infeasible, -1 failed
  times = zeros (n, rounds, nc);

  ## Untimed pass: warms everything up and records the verdicts.
  for k = 1:n
    [v, st] = polyfeas (params{k}, settings);
    verdict(k, 1) = st.converged != 0;
    [~, ~, err, extra] = glpk (c, A{k}, b{k}, lb, ub, ctype, vartype, 1, glpk_on);
    verdict(k, 2) = glpk_verdict (err, extra);
    [~, ~, err, extra] = glpk (c, A{k}, b{k}, lb, ub, ctype, vartype, 1, glpk_off);
    verdict(k, 3) = glpk_verdict (err, extra);
    [v, st] = polyfeas (params{k}, settings0);
    verdict(k, 4) = st.converged != 0;
    if (has_floor)
      [v, st] = call_floor (params{k}, settings);
    endif
  endfor

  ## Columns of times: polyfeas, glpk presolve on, glpk presolve off,
  ## polyfeas with no iteration. Each timed loop holds nothing but the call.
  polyfeas_runs = {1, settings; 4, settings0};
  glpk_runs = {2, glpk_on; 3, glpk_off};
  for rd = 1:rounds
    for r = 1:2
      [column, s] = polyfeas_runs{r, :};
      for k = 1:n
        p = params{k};
        t0 = tic ();
        [v, st] = polyfeas (p, s);
        times(k, rd, column) = toc (t0);
      endfor
      if (has_floor && r == 2)
        for k = 1:n
          p = params{k};
          t0 = tic ();
          [v, st] = call_floor (p, settings);
          times(k, rd, 5) = toc (t0);
        endfor
      endif
      [column, g] = glpk_runs{r, :};
      for k = 1:n
        Ak = A{k};
        bk = b{k};
        t0 = tic ();
        [x, f, err, extra] = glpk (c, Ak, bk, lb, ub, ctype, vartype, 1, g);
        times(k, rd, column) = toc (t0);
      endfor
    endfor
  endfor
  us = 1e6 * squeeze (median (times, 2));   # n x nc

  printf ("\nTime per call from Octave (us), %d rounds; ratio = contender median / polyfeas median\n", rounds);
  rule = repmat ("-", 1, 100);
  printf ("%s\n%-12s %-38s %9s %9s %9s   %s\n%s\n", rule, "family", "contender", "median", ...
          "p90", "ratio", "verdicts feas/infeas/fail", rule);
  r = struct ();
  for f = 0:2
    rows = (family == f);
    base = median (us(rows, 1));
    for j = 1:nc
      t = us(rows, j);
      med = median (t);
      vd = verdict(rows, j);
      label = "";
      if (j == 1)
        label = names{f + 1};
      endif
      if (j == 4)
        vtext = "(no iteration)";
      elseif (j == 5)
        vtext = "(solves nothing)";
      else
        vtext = sprintf ("%d/%d/%d", sum (vd == 1), sum (vd == 0), sum (vd == -1));
      endif
      printf ("%-12s %-38s %9.2f %9.2f %9.2f   %s\n", label, contenders{j}, med, ...
              p90 (t), med / base, vtext);
      r.(names{f + 1})(j) = med;
    endfor
    printf ("%s\n", rule);
  endfor
  printf ("polyfeas verdict: converged = feasible; not converged within max_iters = infeasible.\n");
  printf ("Octave's glpk with presolve off prints its scaling and basis messages on every call (msglev 0\n");
  printf ("does not silence them); the printing is part of its time.\n\n");
  for f = 0:2
    printf ("%-12s glpk (default) / polyfeas = %.1fx, glpk (presolve off) / polyfeas = %.1fx  (goal >= 25x: %s)\n", ...
            names{f + 1}, r.(names{f + 1})(2) / r.(names{f + 1})(1), ...
            r.(names{f + 1})(3) / r.(names{f + 1})(1), ...
            ifelse_str (min (r.(names{f + 1})(2:3)) / r.(names{f + 1})(1) >= 25, "met", "not met"));
  endfor
  if (has_floor)
    printf ("The MEX call alone bounds every ratio: glpk (default) / MEX call alone = %.1fx (comfortable)\n", ...
            r.comfortable(2) / r.comfortable(5));
  endif
  if (exist ("polyfeas_batch") == 3)
    r.batch = bench_batches (A, b, family, names, us, rounds);
  endif
endfunction

## polyfeas_batch on 10,000 problems of each family in one call (the family's
## problems repeated), on 1 thread and on every core, per problem against the
## loops of polyfeas and of glpk (presolve on, Octave's default) timed above.
function r = bench_batches (A, b, family, names, us, rounds)
  total = 10000;
  cores = nproc ();
  printf ("\npolyfeas_batch: %d problems per call; us per problem (median of %d calls)\n", total, rounds);
  rule = repmat ("-", 1, 104);
  printf ("%s\n%-12s %10s %10s %16s %16s %16s %16s\n%s\n", rule, "family", "polyfeas", "glpk", ...
          "batch, 1 thread", sprintf ("batch, %d thr.", cores), "glpk/batch 1 t.", ...
          sprintf ("glpk/batch %d t.", cores), rule);
  r = struct ();
  for f = 0:2
    members = find (family == f);
    pick = members(mod (0:total - 1, numel (members)) + 1);
    P = struct ("A", cat (3, A{pick}), "b", [b{pick}]);
    per_problem = zeros (1, 2);
    threads = [1, 0];
    for t = 1:2
      s = struct ("threads", threads(t));
      polyfeas_batch (P, s);  # untimed: warms up
      seconds = zeros (rounds, 1);
      for rd = 1:rounds
        t0 = tic ();
        [v, st] = polyfeas_batch (P, s);
        seconds(rd) = toc (t0);
      endfor
      per_problem(t) = 1e6 * median (seconds) / total;
    endfor
    single = median (us(family == f, 1));
    glpk_us = median (us(family == f, 2));
    printf ("%-12s %10.2f %10.2f %16.3f %16.4f %15.0fx %15.0fx\n", names{f + 1}, single, glpk_us, ...
            per_problem(1), per_problem(2), glpk_us / per_problem(1), glpk_us / per_problem(2));
    r.(names{f + 1}) = [per_problem, glpk_us ./ per_problem];
  endfor
  printf ("%s\n", rule);
  printf ("comfortable: glpk / polyfeas_batch = %.0fx on 1 thread (goal >= 100x: %s), %.0fx on %d cores (goal >= 1000x: %s)\n", ...
          r.comfortable(3), ifelse_str (r.comfortable(3) >= 100, "met", "not met"), ...
          r.comfortable(4), cores, ifelse_str (r.comfortable(4) >= 1000, "met", "not met"));
endfunction

function v = glpk_verdict (err, extra)
  if (err == 0 && (extra.status == 5 || extra.status == 2))
    v = 1;
  elseif (err == 10 || (err == 0 && extra.status == 4))
    v = 0;
  else
    v = -1;
  endif
endfunction

function q = p90 (t)
  t = sort (t(:));
  q = t(max (1, ceil (0.9 * numel (t))));
endfunction

function s = ifelse_str (c, a, b)
  if (c)
    s = a;
  else
    s = b;
  endif
endfunction

function d = find_mex_dir ()
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  found = glob (fullfile (root, "build*", "interfaces", "octave", "polyfeas.mex"));
  if (isempty (found))
    error ("bench_polyfeas: no polyfeas.mex under %s/build*/interfaces/octave; pass its directory", root);
  endif
  newest = 1;
  best = -Inf;
  for k = 1:numel (found)
    info = dir (found{k});
    if (info.datenum > best)
      best = info.datenum;
      newest = k;
    endif
  endfor
  d = fileparts (found{newest});
endfunction

function [A, b, family] = read_problems (file)
  fid = fopen (file, "r", "ieee-le");
  if (fid < 0)
    error ("bench_polyfeas: cannot open %s", file);
  endif
  data = fread (fid, Inf, "double");
  fclose (fid);
  per = 1 + 42 * 8 + 42;
  n = numel (data) / per;
  if (n != fix (n))
    error ("bench_polyfeas: %s does not hold whole problems", file);
  endif
  data = reshape (data, per, n);
  family = data(1, :)';
  A = cell (n, 1);
  b = cell (n, 1);
  for k = 1:n
    A{k} = reshape (data(2:337, k), 42, 8);
    b{k} = data(338:379, k);
  endfor
endfunction

## The three families of the C++ set, drawn with Octave's generators.
function [A, b, family] = make_problems (per)
  randn ("state", 20240611);
  rand ("state", 20240611);
  n = 3 * per;
  A = cell (n, 1);
  b = cell (n, 1);
  family = [zeros(per, 1); ones(per, 1); 2 * ones(per, 1)];
  for k = 1:n
    Ak = randn (42, 8);
    x0 = randn (8, 1);
    margin = 0.1 + 0.9 * rand (42, 1);
    if (family(k) == 1)
      tight = randperm (42, 21);
      margin(tight) = (0.5 + 1.5 * rand (21, 1)) * 1e-9;
    endif
    bk = Ak * x0 + margin;
    if (family(k) == 2)
      pair = randperm (42, 2);
      Ak(pair(2), :) = -Ak(pair(1), :);
      bk(pair(2)) = -bk(pair(1)) - (0.1 + 0.9 * rand ());
    endif
    A{k} = Ak;
    b{k} = bk;
  endfor
endfunction
