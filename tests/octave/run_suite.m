function run_suite(test_files, mex_dir)
  % Runs the %!test blocks of one test file (or of each of a cell array of
  % them) against the polyfeas.mex in mex_dir, then ends Octave with status
  % 0 only if every block passed.
  addpath(mex_dir);
  found = which("polyfeas");
  expected = fullfile(mex_dir, "polyfeas.mex");
  if (! strcmp(found, expected))
    printf("polyfeas resolves to '%s', not to %s\n", found, expected);
    exit(1);
  end
  if (ischar(test_files))
    test_files = {test_files};
  end
  failed = false;
  for k = 1:numel(test_files)
    [passed, total] = test(test_files{k}, "quiet", stdout);
    printf("%s: %d of %d passed\n", test_files{k}, passed, total);
    failed = failed || total == 0 || passed != total;
  end
  exit(double(failed));
end
