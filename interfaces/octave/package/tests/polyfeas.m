
%!shared params, quiet
%! % A box around the origin, rows of zeros after it: feasible, lambda = 0 inside.
%! params.A = [eye(8); -eye(8); ones(2, 8); zeros(24, 8)];
%! params.b = [ones(16, 1); 4; 4; ones(24, 1)];
%! quiet.verbose = 0;

%!test
%! [vars, status] = polyfeas(params, quiet);
%! assert(size(vars.lambda), [8, 1]);
%! assert(all(params.A * vars.lambda <= params.b));
%! assert(status.converged, 1);

%!test
%! % The same call gives the same bits.
%! first = polyfeas(params, quiet);
%! again = polyfeas(params, quiet);
%! assert(typecast(again.lambda, 'uint64'), typecast(first.lambda, 'uint64'));

%!error <invalid parameters found> polyfeas(struct('A', ones(2), 'b', 1), struct('verbose', 0))
%!error id=polyfeas:notEnoughArguments polyfeas()
