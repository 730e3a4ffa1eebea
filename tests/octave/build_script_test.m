## interfaces/matlab/build_polyfeas.m: what it would run, for MATLAB's mex
## (which cannot run here) and for Octave's mkoctfile (which the installed
## tests run for real). Each source of CMake's lists (POLYFEAS_PLUGIN_SOURCES,
## POLYFEAS_BATCH_PLUGIN_SOURCES, POLYFEAS_AVX_SOURCES, all read from
## sources.txt) is compiled once per build into an object of its own, with
## the flags this CMake build gave mkoctfile (POLYFEAS_CXXFLAGS, and
## POLYFEAS_BUILD_FLAGS_<build> for each of sources.txt's instruction-set
## builds, POLYFEAS_INSTRUCTION_SET_BUILDS), and each plug-in links exactly
## the objects of its sources.

%!shared source_dir, commands_for, canonical, sources, avx_sources, includes, cmake_flags
%! source_dir = getenv ("POLYFEAS_SOURCE_DIR");
%! addpath (fullfile (source_dir, "interfaces", "matlab"));
%! commands_for = @(varargin) build_polyfeas ("DryRun", true, "OutDir", "out", varargin{:});
%! canonical = @(files) cellfun (@canonicalize_file_name, files, "UniformOutput", false);
%! sources.polyfeas = canonical (strsplit (getenv ("POLYFEAS_PLUGIN_SOURCES"), "|"));
%! sources.polyfeas_batch = canonical (strsplit (getenv ("POLYFEAS_BATCH_PLUGIN_SOURCES"), "|"));
%! avx_sources = canonical (strsplit (getenv ("POLYFEAS_AVX_SOURCES"), "|"));
%! includes = strcat ("-I", [{fullfile(source_dir, "src"), fullfile("out", "objects", "generated")}, ...
%!                            fullfile(source_dir, {"include", "lib", "plugin"})]);
%! cmake_flags = getenv ("POLYFEAS_CXXFLAGS");

%!function [compiled, linked, helped] = split_commands (commands)
%!  ## compiled: one row per source and build: source, object, flags and the
%!  ## other arguments; linked.(plugin): its objects; helped: the help files.
%!  compiled = cell (0, 4);
%!  linked = struct ();
%!  helped = {};
%!  for c = commands
%!    args = c.args;
%!    if (strcmp (c.tool, "help"))
%!      helped{end + 1} = args{3};
%!    elseif (any (strcmp (args, "-c")))
%!      files = args(! cellfun (@isempty, regexp (args, '\.cpp$', "once")));
%!      if (strcmp (c.tool, "mex"))
%!        flags = args{3};
%!        outdir = args{find (strcmp (args, "-outdir")) + 1};
%!        objects = cellfun (@(f) fullfile (outdir, [nthargout(2, @fileparts, f) ".o"]), files, ...
%!                           "UniformOutput", false);
%!      else
%!        flags = c.cxxflags;
%!        objects = args(find (strcmp (args, "-o")) + 1);
%!      endif
%!      others = args(cellfun (@(a) strncmp (a, "-D", 2) || strncmp (a, "-I", 2), args));
%!      for k = 1:numel (files)
%!        compiled(end + 1, :) = {canonicalize_file_name(files{k}), objects{k}, flags, others};
%!      endfor
%!    else
%!      if (strcmp (c.tool, "mex"))
%!        name = args{find (strcmp (args, "-output")) + 1};
%!      else
%!        [~, name] = fileparts (args{find (strcmp (args, "-o")) + 1});
%!      endif
%!      linked.(name) = args(! cellfun (@isempty, regexp (args, '\.o$', "once")));
%!    endif
%!  endfor
%!endfunction

%!test
%! ## For MATLAB and for Octave, GCC on x86-64: the baseline and AVX builds.
%! hosts = {"matlab", ["CXXFLAGS=$CXXFLAGS " regexprep(cmake_flags, '^-O2 ', '')];
%!          "octave", cmake_flags};
%! avx_builds = strsplit (getenv ("POLYFEAS_INSTRUCTION_SET_BUILDS"), "|");
%! assert (numel (avx_builds) > 0);
%! for h = 1:rows (hosts)
%!   [host, flags] = hosts{h, :};
%!   [compiled, linked, helped] = split_commands (commands_for ("Host", host, "Compiler", "gcc", "X86", true));
%!   in_build = @(build) ! cellfun (@isempty, strfind (compiled(:, 2), [filesep build filesep]));
%!   baseline = true (rows (compiled), 1);
%!   avx_objects = {};
%!   for build = avx_builds
%!     build = build{1};
%!     avx = in_build (build);
%!     baseline = baseline & ! avx;
%!     avx_objects = [avx_objects, compiled(avx, 2).'];
%!     pf_assert (sort (compiled(avx, 1)).', sort (avx_sources), [host ": the " build " build's sources"]);
%!     pf_assert (unique (compiled(avx, 3)), {[flags " " getenv(["POLYFEAS_BUILD_FLAGS_" build])]}, ...
%!                [host ": the " build " build's flags"]);
%!     for k = find (avx).'
%!       pf_assert (compiled{k, 4}, {"-DPOLYFEAS_STATIC", "-DPOLYFEAS_HAVE_AVX_BUILDS", ...
%!                                   ["-DPOLYFEAS_BUILD=" build], includes{:}}, ...
%!                  [host ": the " build " build's definitions and includes"]);
%!     endfor
%!   endfor
%!   every = unique ([sources.polyfeas, sources.polyfeas_batch]);
%!   pf_assert (sort (compiled(baseline, 1)).', every, [host ": each source compiled once"]);
%!   pf_assert (numel (unique (compiled(:, 2))), rows (compiled), [host ": an object of its own each"]);
%!   pf_assert (unique (compiled(baseline, 3)), {flags}, [host ": the CMake build's flags"]);
%!   for k = find (baseline).'
%!     pf_assert (compiled{k, 4}, {"-DPOLYFEAS_STATIC", "-DPOLYFEAS_HAVE_AVX_BUILDS", includes{:}}, ...
%!                [host ": definitions and includes"]);
%!   endfor
%!   for plugin = {"polyfeas", "polyfeas_batch"}
%!     [~, at] = ismember (sources.(plugin{1}), compiled(baseline, 1));
%!     objects = compiled(baseline, 2);
%!     pf_assert (linked.(plugin{1}), [objects(at).', avx_objects], ...
%!                [host ": " plugin{1} " links the objects of its sources"]);
%!   endfor
%!   pf_assert (helped, {fullfile("out", "polyfeas.m"), fullfile("out", "polyfeas_batch.m")}, ...
%!              [host ": the help files beside the plug-ins"]);
%! endfor

%!test
%! ## No AVX build for arm64, for MSVC, or when asked for none; no help
%! ## files when asked for none.
%! for options = {{"X86", false}, {"Compiler", "msvc"}, {"AVXBuilds", false}}
%!   compiled = split_commands (commands_for ("Host", "matlab", "Compiler", "gcc", "X86", true, options{1}{:}));
%!   assert (! any (cellfun (@(d) any (strcmp (d, "-DPOLYFEAS_HAVE_AVX_BUILDS")), compiled(:, 4))));
%!   assert (isempty (strfind ([compiled{:, 3}], "-mavx")));
%! endfor
%! [~, ~, helped] = split_commands (commands_for ("Host", "octave", "Help", false));
%! assert (helped, {});

%!test
%! ## Without x86 (macOS on arm64) the machine options are left out; MSVC gets
%! ## only its own options.
%! arm = split_commands (commands_for ("Host", "matlab", "Compiler", "gcc", "X86", false)){1, 3};
%! assert (isempty (strfind (arm, " -m")));
%! assert (! isempty (strfind (arm, "-ffp-contract=off")));
%! msvc = split_commands (commands_for ("Host", "matlab", "Compiler", "msvc", "X86", true)){1, 3};
%! assert (strncmp (msvc, "COMPFLAGS=$COMPFLAGS /std:c++20 /fp:", 36));
%! assert (isempty (strfind (msvc, " -")));

%!test
%! ## A compilation that fails ends the build with the compiler's message,
%! ## once the compilations under way are done, and nothing is linked.
%! ## Every core source of a copy of the tree is broken, and one process
%! ## runs at a time, so that the first fails at once.
%! tree = tempname ();
%! mkdir (tree);
%! for part = {"interfaces", "src", "include", "lib", "plugin", "cmake", "sources.txt"}
%!   copyfile (fullfile (source_dir, part{1}), fullfile (tree, part{1}));
%! endfor
%! for source = dir (fullfile (tree, "src", "*.cpp")).'
%!   file = fullfile (tree, "src", source.name);
%!   text = fileread (file);
%!   fid = fopen (file, "w");
%!   fprintf (fid, "#error broken on purpose\n%s", text);
%!   fclose (fid);
%! endfor
%! saved = getenv ("OMP_NUM_THREADS");
%! setenv ("OMP_NUM_THREADS", "1");
%! addpath (fullfile (tree, "interfaces", "matlab"));
%! out = fullfile (tree, "out");
%! try
%!   evalc ('build_polyfeas ("OutDir", out, "Help", false, "AVXBuilds", false)');
%!   message = "";
%! catch err
%!   message = err.message;
%!   identifier = err.identifier;
%! end_try_catch
%! rmpath (fullfile (tree, "interfaces", "matlab"));
%! setenv ("OMP_NUM_THREADS", saved);
%! confirm_recursive_rmdir (false, "local");
%! listed = dir (fullfile (out, "*.mex"));
%! rmdir (tree, "s");
%! assert (! isempty (message), "the build went on");
%! assert (identifier, "build_polyfeas:build");
%! assert (! isempty (strfind (message, "broken on purpose")), message);
%! assert (isempty (listed));
