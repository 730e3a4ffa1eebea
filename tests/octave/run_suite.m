function run_suite(test_file, mex_dir)
  % Runs the %!test blocks of one test file against the polyfeas.mex in
  % mex_dir, then ends Octave with status 0 only if every block passed.
  addpath(mex_dir);
  found = which("polyfeas");
  expected = fullfile(mex_dir, "polyfeas.mex");
  if (! strcmp(found, expected))
    printf("polyfeas resolves to '%s', not to %s\n", found, expected);
    exit(1);
  end
  [passed, total] = test(test_file, "quiet", stdout);
  printf("%s: %d of %d passed\n", test_file, passed, total);
  exit(double(total == 0 || passed != total));
end
