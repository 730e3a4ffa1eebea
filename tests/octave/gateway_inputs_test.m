## The checks of params.A and params.b, run through Octave's real MEX host with
## real complex, sparse, single, integer, logical, char and cell arrays. Octave
## reports mexErrMsgTxt's message prefixed with the function's name.

%!shared invalid
%! invalid = "polyfeas: invalid parameters found.";

%!test
%! ## Every check of A runs whatever the others found; b is valid.
%! [P, A, b] = pf_problem ("feasible");
%! cases = {
%!   complex(A.', 1),                 "A must be size (42,8), not (8,42).\nparameter A must be real.\n"
%!   sparse(A),                       "parameter A must be a full matrix.\n"
%!   single(A),                       "parameter A must be a full matrix of doubles.\n"
%!   int32(A),                        "parameter A must be a full matrix of doubles.\n"
%!   A > 0,                           "parameter A must be a full matrix of doubles.\n"
%!   repmat("a", 42, 8),              "parameter A must be a full matrix of doubles.\n"
%!   cell(42, 8),                     "parameter A must be a full matrix of doubles.\n"
%!   sparse(complex(A, 1)),           "parameter A must be real.\nparameter A must be a full matrix.\n"
%!   sparse(A.' > 0),                 "A must be size (42,8), not (8,42).\nparameter A must be a full matrix of doubles.\nparameter A must be a full matrix.\n"
%!   complex(single([A, A(:, 1)]), 1), "A must be size (42,8), not (42,9).\nparameter A must be real.\nparameter A must be a full matrix of doubles.\n"
%!   [],                              "A must be size (42,8), not (0,0).\n"
%!   zeros(42, 8, 2),                 "A must be size (42,8), not (42,16).\n"
%!   A(:),                            "A must be size (42,8), not (336,1).\n"
%! };
%! for k = 1:rows (cases)
%!   [console, message, out] = pf_call (2, struct ("A", {cases{k, 1}}, "b", b));
%!   pf_assert (console, [cases{k, 2} "Error: 1 parameters are invalid.\n"], sprintf ("case %d", k));
%!   assert (message, invalid);
%!   assert (isempty (out{1}) && isempty (out{2}), sprintf ("case %d returned results", k));
%! endfor

%!test
%! ## The same checks for b, with A valid.
%! [P, A, b] = pf_problem ("feasible");
%! cases = {
%!   b.',                "b must be size (42,1), not (1,42).\n"
%!   complex(b, 1),      "parameter b must be real.\n"
%!   int32(b),           "parameter b must be a full matrix of doubles.\n"
%!   single(b),          "parameter b must be a full matrix of doubles.\n"
%!   sparse(b),          "parameter b must be a full matrix.\n"
%!   [b, b] > 0,         "b must be size (42,1), not (42,2).\nparameter b must be a full matrix of doubles.\n"
%!   sparse(complex(b(1:41), 1)), "b must be size (42,1), not (41,1).\nparameter b must be real.\nparameter b must be a full matrix.\n"
%! };
%! for k = 1:rows (cases)
%!   [console, message] = pf_call (2, struct ("A", A, "b", {cases{k, 1}}));
%!   pf_assert (console, [cases{k, 2} "Error: 1 parameters are invalid.\n"], sprintf ("case %d", k));
%!   assert (message, invalid);
%! endfor

%!test
%! ## Missing fields (names are case-sensitive) and both parameters at fault.
%! [P, A, b] = pf_problem ("feasible");
%! cases = {
%!   struct("b", b),                   "could not find params.A.\nError: 1 parameters are invalid.\n"
%!   struct("A", A),                   "could not find params.b.\nError: 1 parameters are invalid.\n"
%!   struct(),                         "could not find params.A.\ncould not find params.b.\nError: 2 parameters are invalid.\n"
%!   struct("a", A, "B", b),           "could not find params.A.\ncould not find params.b.\nError: 2 parameters are invalid.\n"
%!   struct("A", int32(A)),            "parameter A must be a full matrix of doubles.\ncould not find params.b.\nError: 2 parameters are invalid.\n"
%!   struct("A", sparse(A), "b", b.'), "parameter A must be a full matrix.\nb must be size (42,1), not (1,42).\nError: 2 parameters are invalid.\n"
%! };
%! for k = 1:rows (cases)
%!   [console, message] = pf_call (2, cases{k, 1});
%!   pf_assert (console, cases{k, 2}, sprintf ("case %d", k));
%!   assert (message, invalid);
%! endfor

%!test
%! ## No inputs: the error comes before anything is read or printed.
%! for nout = 0:2
%!   [console, message, out] = pf_call (nout);
%!   assert (console, "");
%!   assert (message, "polyfeas: Not enough arguments: You need to specify at least the parameters.");
%!   assert (all (cellfun (@isempty, out)));
%! endfor

%!test
%! ## Valid parameters in any field order, with extra fields, in element 1 of a
%! ## structure array, or with inputs beyond the second, all solve the same
%! ## problem to the same bits.
%! [P, A, b] = pf_problem ("feasible");
%! [~, ~, ref] = pf_call (2, P);
%! variants = {
%!   {struct("b", b, "A", A)}
%!   {struct("A", A, "b", b, "c", "ignored")}
%!   {struct("A", {A, 7}, "b", {b, "x"})}
%!   {P, struct(), 5, "more"}
%! };
%! for k = 1:numel (variants)
%!   [console, message, out] = pf_call (2, variants{k}{:});
%!   pf_assert (message, "", sprintf ("variant %d", k));
%!   pf_assert (pf_bits (out{1}.lambda), pf_bits (ref{1}.lambda), sprintf ("variant %d", k));
%!   assert (pf_bits (out{2}.gap), pf_bits (ref{2}.gap));
%! endfor
