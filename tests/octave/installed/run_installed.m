function run_installed(how, source, place, suite_dir, test_files)
  % Installs the plug-ins into the folder `place`, emptied first, as a user
  % would, and runs the test files of suite_dir against the installed
  % plug-ins (run_suite; the process ends there):
  %   how "script":  install_polyfeas from the source tree `source`
  %                  (the baseline build only, to keep the test short);
  %   how "package": pkg install of the package file `source`, into a
  %                  package prefix and lists of its own, then pkg load.
  % Prints how long the installation took.
  confirm_recursive_rmdir(false);
  if (exist(place, "dir"))
    rmdir(place, "s");
  end
  mkdir(place);
  started = tic();
  switch (how)
    case "script"
      % By a relative name, as the guide's addpath('interfaces') does.
      here = pwd();
      cd(source);
      addpath("interfaces");
      folder = fullfile(place, "polyfeas");
      said = evalc("install_polyfeas ('Folder', folder, 'AVXBuilds', false)");
      cd(here);
      printf("%s", said);
      entries = strsplit(path(), pathsep());
      check(all(cellfun(@is_absolute_filename, setdiff(entries, {"."}))), ...
            "every folder on the path, for savepath to keep, is named absolutely");
      check(! any(strcmp(entries, fullfile(source, "interfaces", "matlab"))), ...
            "the build tools' folder is off the path again");
      check(! isempty(strfind(said, "savepath")), "install_polyfeas names savepath");
      found = dir(folder);
      check(isequal(sort({found(! [found.isdir]).name}), ...
                    {"polyfeas.m", "polyfeas.mex", "polyfeas_batch.m", "polyfeas_batch.mex"}), ...
            "the folder holds the two plug-ins and their help files, nothing else");
      check(any(strcmp(strsplit(path(), pathsep()), folder)), "the folder is on the path");
    case "package"
      pkg("prefix", fullfile(place, "packages"), fullfile(place, "packages"));
      pkg("local_list", fullfile(place, "local_list"));
      pkg("global_list", fullfile(place, "global_list"));
      pkg("install", "-local", "-nodeps", source);
      pkg("load", "polyfeas");
      folder = fileparts(which("polyfeas"));
      check(strncmp(folder, place, numel(place)), "pkg load puts the installed polyfeas first");
      check(exist(fullfile(folder, "polyfeas.m"), "file") == 2, "the help file is beside the plug-in");
      described = evalc("pkg ('describe', 'polyfeas')");
      check(! isempty(strfind(described, "octave >= 7.3.0")), "pkg describe names what the package depends on");
      here = pwd();
      cd(place);  % where pkg test leaves its log
      tested = evalc("pkg ('test', 'polyfeas')");
      cd(here);
      printf("%s", tested);
      check(! isempty(regexp(tested, 'PASS +[1-9]', "once")) && isempty(regexp(tested, 'FAIL +[1-9]', "once")), ...
            "pkg test polyfeas runs the package's tests and all pass");
    otherwise
      error("run_installed: unknown way '%s'", how);
  end
  printf("installed in %.1f s\n", toc(started));
  run_suite(fullfile(suite_dir, test_files), folder);
end

function check(condition, what)
  if (! condition)
    printf("failed: %s\n", what);
    exit(1);
  end
end
