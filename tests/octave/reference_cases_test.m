## The reference cases of tests/data/cases and the recorded transcripts of
## tests/data/transcripts through Octave's MEX host: each on a
## freshly loaded plug-in, the console text byte for byte (a NaN's sign aside)
## and every number of vars and status bit for bit. Octave reports the error
## exit's message as "polyfeas: " followed by the message without its final
## newline.

%!function text = without_nan_sign (text)
%!  text = strrep (text, "-nan", "nan");
%!endfunction

%!function compare_case (name, inputs, expected)
%!  clear polyfeas
%!  [console, message, out] = pf_call (2, inputs{:});
%!  pf_assert (without_nan_sign (console), without_nan_sign (expected.console), [name ": console"]);
%!  if (isempty (expected.error))
%!    pf_assert (message, "", name);
%!  else
%!    pf_assert (message, ["polyfeas: " regexprep(expected.error, '\n$', '')], name);
%!  end
%!  results = {"vars", "status"};
%!  for k = 1:2
%!    want = expected.(results{k});
%!    got = out{k};
%!    if (isempty (want))
%!      assert (isempty (got), [name ": " results{k} " returned"]);
%!      continue;
%!    end
%!    pf_assert (fieldnames (got), fieldnames (want), [name ": " results{k} " fields"]);
%!    for field = fieldnames (want).'
%!      label = [name ": " results{k} "." field{1}];
%!      pf_assert (size (got.(field{1})), size (want.(field{1})), label);
%!      ## The files spell every NaN "NaN": any NaN matches one.
%!      nan_wanted = isnan (want.(field{1}));
%!      pf_assert (isnan (got.(field{1})), nan_wanted, [label " (NaN)"]);
%!      pf_assert (pf_bits (got.(field{1})(! nan_wanted)), pf_bits (want.(field{1})(! nan_wanted)), label);
%!    endfor
%!  endfor
%!endfunction

%!test
%! dir_names = strsplit (getenv ("POLYFEAS_CASES_DIR"), pathsep ());
%! assert (! isempty (dir_names{1}), "POLYFEAS_CASES_DIR is not set");
%! for dir_name = dir_names
%!   files = dir (fullfile (dir_name{1}, "*.expected.json"));
%!   assert (numel (files) >= 7, sprintf ("only %d cases in %s", numel (files), dir_name{1}));
%!   for k = 1:numel (files)
%!     name = strrep (files(k).name, ".expected.json", "");
%!     problem = pf_read_case (fullfile (dir_name{1}, [name ".json"]));
%!     inputs = {problem.params};
%!     if (isfield (problem, "settings"))
%!       inputs{2} = problem.settings;
%!     end
%!     compare_case (name, inputs, pf_read_case (fullfile (dir_name{1}, files(k).name)));
%!   endfor
%! endfor
