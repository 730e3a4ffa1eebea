## interfaces/matlab/build_polyfeas.m cannot run mex here, but its argument
## list can be checked: the sources CMake compiles (POLYFEAS_PLUGIN_SOURCES and
## POLYFEAS_AVX2_SOURCES, both read from sources.txt), -compatibleArrayDims, C++20, hidden
## visibility, and the same floating-point flags that this CMake build gave
## mkoctfile (POLYFEAS_CXXFLAGS), read by the script from the same file; and,
## on x86-64 with GCC or Clang, the AVX2 build compiled first, with the extra
## options CMake gives it (POLYFEAS_AVX2_FLAGS).

%!shared source_dir, args_for, canonical, include
%! source_dir = getenv ("POLYFEAS_SOURCE_DIR");
%! include = ["-I" fullfile(source_dir, "src")];
%! addpath (fullfile (source_dir, "interfaces", "matlab"));
%! args_for = @(compiler, x86) build_polyfeas ("DryRun", true, "OutDir", "out", ...
%!                                           "Compiler", compiler, "X86", x86);
%! canonical = @(files) cellfun (@canonicalize_file_name, files, "UniformOutput", false);

%!test
%! [args, avx2_args] = args_for ("gcc", true);
%! assert (args(1:8), {"-compatibleArrayDims", args{2}, "-outdir", "out", "-output", "polyfeas", ...
%!                     "-DPOLYFEAS_HAVE_AVX2_BUILD", include});
%! sources = strsplit (getenv ("POLYFEAS_PLUGIN_SOURCES"), "|");
%! assert (canonical (args(9:end)), canonical (sources));
%! ## mkoctfile got "-O2" and then exactly what mex adds to its own CXXFLAGS.
%! cmake_flags = regexprep (getenv ("POLYFEAS_CXXFLAGS"), '^-O2 ', '');
%! assert (args{2}, ["CXXFLAGS=$CXXFLAGS " cmake_flags]);
%! ## The AVX2 build: the same flags and CMake's extra options, both defines.
%! assert (avx2_args([1 2 4 5 6 7]), {"-c", "-compatibleArrayDims", "-DPOLYFEAS_HAVE_AVX2_BUILD", ...
%!                                    "-DPOLYFEAS_AVX2_BUILD", include, "-outdir"});
%! assert (avx2_args{3}, [args{2} " " getenv("POLYFEAS_AVX2_FLAGS")]);
%! avx2_sources = strsplit (getenv ("POLYFEAS_AVX2_SOURCES"), "|");
%! assert (canonical (avx2_args(9:end)), canonical (avx2_sources));

%!test
%! ## No AVX2 build for arm64, for MSVC, or when asked for none.
%! [~, arm] = args_for ("gcc", false);
%! [~, msvc] = args_for ("msvc", true);
%! [args, none] = build_polyfeas ("DryRun", true, "OutDir", "out", "Compiler", "gcc", ...
%!                                "X86", true, "AVX2", false);
%! assert ({arm, msvc, none}, {{}, {}, {}});
%! assert (isempty (strfind (strjoin (args, " "), "AVX2")));

%!test
%! ## Without x86 (macOS on arm64) the machine options are left out; MSVC gets
%! ## only its own options.
%! arm = args_for ("gcc", false){2};
%! assert (isempty (strfind (arm, " -m")));
%! assert (! isempty (strfind (arm, "-ffp-contract=off")));
%! msvc = args_for ("msvc", true){2};
%! assert (strncmp (msvc, "COMPFLAGS=$COMPFLAGS /std:c++20 /fp:", 36));
%! assert (isempty (strfind (msvc, " -")));
