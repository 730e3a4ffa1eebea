## interfaces/matlab/build_polyfeas.m cannot run mex here, but its argument
## list can be checked: the same sources, -compatibleArrayDims, C++20, hidden
## visibility, and the same floating-point flags that this CMake build gave
## mkoctfile (POLYFEAS_CXXFLAGS), read by the script from the same file.

%!shared source_dir, args_for
%! source_dir = getenv ("POLYFEAS_SOURCE_DIR");
%! addpath (fullfile (source_dir, "interfaces", "matlab"));
%! args_for = @(compiler, x86) build_polyfeas ("DryRun", true, "OutDir", "out", ...
%!                                           "Compiler", compiler, "X86", x86);

%!test
%! args = args_for ("gcc", true);
%! assert (args(1:6), {"-compatibleArrayDims", args{2}, "-outdir", "out", "-output", "polyfeas"});
%! sources = fullfile (source_dir, "src", {"polyfeas.cpp", "solver.cpp", "matrix_support.cpp", "ldl.cpp", "util.cpp"});
%! assert (cellfun (@canonicalize_file_name, args(7:end), "UniformOutput", false),
%!         cellfun (@canonicalize_file_name, sources, "UniformOutput", false));
%! ## mkoctfile got "-O2" and then exactly what mex adds to its own CXXFLAGS.
%! cmake_flags = regexprep (getenv ("POLYFEAS_CXXFLAGS"), '^-O2 ', '');
%! assert (args{2}, ["CXXFLAGS=$CXXFLAGS " cmake_flags]);

%!test
%! ## Without x86 (macOS on arm64) the machine options are left out; MSVC gets
%! ## only its own options.
%! arm = args_for ("gcc", false){2};
%! assert (isempty (strfind (arm, " -m")));
%! assert (! isempty (strfind (arm, "-ffp-contract=off")));
%! msvc = args_for ("msvc", true){2};
%! assert (strncmp (msvc, "COMPFLAGS=$COMPFLAGS /std:c++20 /fp:", 36));
%! assert (isempty (strfind (msvc, " -")));
