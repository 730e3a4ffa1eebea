## The reference cases of tests/data/cases through Octave's MEX host: each on a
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
%!      pf_assert (pf_bits (got.(field{1})), pf_bits (want.(field{1})), label);
%!    endfor
%!  endfor
%!endfunction

%!test
%! dir_name = getenv ("POLYFEAS_CASES_DIR");
%! assert (! isempty (dir_name), "POLYFEAS_CASES_DIR is not set");
%! files = dir (fullfile (dir_name, "*.expected.json"));
%! assert (numel (files) >= 7, sprintf ("only %d reference cases in %s", numel (files), dir_name));
%! for k = 1:numel (files)
%!   name = strrep (files(k).name, ".expected.json", "");
%!   problem = pf_read_case (fullfile (dir_name, [name ".json"]));
%!   inputs = {problem.params};
%!   if (isfield (problem, "settings"))
%!     inputs{2} = problem.settings;
%!   end
%!   compare_case (name, inputs, pf_read_case (fullfile (dir_name, files(k).name)));
%! endfor
