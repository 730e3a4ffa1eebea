
%!shared params, one
%! box = [eye(8); -eye(8); ones(2, 8); zeros(24, 8)];
%! params.A = cat(3, box, 2 * box, -box);
%! params.b = repmat([ones(16, 1); 4; 4; ones(24, 1)], 1, 3);
%! one.verbose = 0;

%!test
%! [vars, status] = polyfeas_batch(params);
%! assert(size(vars.lambda), [8, 3]);
%! for k = 1:3
%!   assert(all(params.A(:, :, k) * vars.lambda(:, k) <= params.b(:, k)));
%! end
%! assert(status.converged, [1, 1, 1]);

%!test
%! % Each problem's lambda has the bits polyfeas gives it alone.
%! vars = polyfeas_batch(params, struct('threads', 2));
%! for k = 1:3
%!   alone = polyfeas(struct('A', params.A(:, :, k), 'b', params.b(:, k)), one);
%!   assert(typecast(vars.lambda(:, k), 'uint64'), typecast(alone.lambda, 'uint64'));
%! end

%!error id=polyfeas_batch:unknownSetting polyfeas_batch(params, struct('maxiters', 5))
%!error id=polyfeas_batch:invalidParameters polyfeas_batch(struct('A', ones(43, 8), 'b', ones(43, 1)))
