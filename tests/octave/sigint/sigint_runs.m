function sigint_runs(mex_dir)
  % The runs that sigint_test.py interrupts: for each, a clean call on a
  % freshly loaded plug-in, then "running <name>" and the long run, which
  % only SIGINT ends; then "stopped <name> <seconds> <identifier> <message>"
  % and whether the next call gives the clean call's bits and console text.
  addpath(mex_dir);
  [feasible, A, b] = pf_problem("feasible");
  [infeasible, A2, b2] = pf_problem("infeasible");
  quiet = struct("verbose", 0);
  % A chunk of this batch (64 infeasible problems, 500 iterations each)
  % takes about a tenth of a second, the whole batch about 5 s on 2 threads.
  batch = struct("A", repmat(A2, 1, 1, 8192), "b", repmat(b2, 1, 8192));
  runs = {
    "extra_solves", @() polyfeas(feasible, struct("verbose", 0, "extra_solves", 1e9)), ...
                    @() call_text(@polyfeas, feasible);
    "iterations",   @() polyfeas(infeasible, struct("verbose", 0, "max_iters", Inf)), ...
                    @() call_text(@polyfeas, feasible);
    "refinement",   @() polyfeas(feasible, struct("verbose", 0, "refine_steps", Inf)), ...
                    @() call_text(@polyfeas, feasible);
    "batch",        @() polyfeas_batch(batch, struct("max_iters", 500, "threads", 2)), ...
                    @() call_text(@polyfeas_batch, struct("A", cat(3, A, A2), "b", [b b2]));
    "batch_refinement", @() polyfeas_batch(batch, struct("refine_steps", Inf, "threads", 2)), ...
                    @() call_text(@polyfeas_batch, struct("A", cat(3, A, A2), "b", [b b2]));
  };
  for k = 1:rows(runs)
    [name, run, clean_call] = runs{k, :};
    clear polyfeas polyfeas_batch
    clean = clean_call();
    printf("running %s\n", name);
    fflush(stdout);
    started = tic();
    err = [];
    try
      run();
    catch err
    end
    if (isempty(err))
      printf("stopped %s %.3f none returned\n", name, toc(started));
    else
      printf("stopped %s %.3f %s %s\n", name, toc(started), err.identifier, err.message);
    end
    printf("next call %s %d\n", name, isequal(clean_call(), clean));
    fflush(stdout);
  end
  printf("done\n");
  fflush(stdout);
end

function seen = call_text(plugin, params)
  % What a call prints and the bits of everything it returns.
  seen = {};
  seen{1} = evalc("[vars, status] = plugin(params);");
  seen{2} = typecast(vars.lambda(:), "uint64");
  for field = fieldnames(status).'
    seen{end + 1} = typecast(status.(field{1})(:), "uint64");
  end
end
