function [args, avx2_args] = build_polyfeas(varargin)
%BUILD_POLYFEAS  Build the polyfeas plug-in with MATLAB's mex.
%
%   build_polyfeas                 builds polyfeas.<mexext> in the current folder:
%                                  .mexa64 (Linux), .mexw64 (Windows),
%                                  .mexmaci64 / .mexmaca64 (macOS)
%   build_polyfeas('OutDir', dir)  builds it in dir
%   [args, avx2_args] = build_polyfeas(..., 'DryRun', true)
%                                  returns the arguments it would give mex,
%                                  without building: avx2_args for compiling
%                                  the AVX2 build (empty where there is none),
%                                  args for building the plug-in
%
%   'Compiler' is 'gcc' (GCC or Clang: Linux, macOS, MinGW-w64 on Windows) or
%   'msvc'; by default it is the compiler that mex has selected. 'X86' says
%   whether the target is x86-64 (default: from computer('arch')).
%
%   The sources that sources.txt lists for the plug-in (the core's and the
%   gateway's) are compiled with -compatibleArrayDims, so the
%   plug-in links the 32-bit array-dimension entry points of libmx
%   (mxGetField_700, mxCreateDoubleMatrix_700, ...), as C++20, with hidden
%   visibility (only mexFunction is exported; mex's own link step restricts
%   the exports to it as well) and with the floating-point flags that
%   cmake/FloatingPoint.cmake gives every CMake target, read from
%   cmake/FloatingPointFlags.cmake,
%   so that the plug-in computes the same bits as every other build.
%
%   With GCC or Clang on x86-64, the sources that sources.txt marks avx2 are
%   first compiled a second time with AVX2 (as cmake/Avx2Build.cmake does),
%   into OutDir/avx2, and the plug-in runs that build on processors that have
%   AVX2. 'AVX2', false leaves it out.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  opts = struct('OutDir', pwd, 'Compiler', '', 'X86', [], 'AVX2', true, 'DryRun', false);
  for k = 1:2:numel(varargin)
    if ~isfield(opts, varargin{k})
      error('build_polyfeas:option', 'unknown option ''%s''', varargin{k});
    end
    opts.(varargin{k}) = varargin{k + 1};
  end
  if isempty(opts.Compiler)
    opts.Compiler = selected_compiler();
  end
  if isempty(opts.X86)
    opts.X86 = isempty(strfind(computer('arch'), 'maca64'));
  end

  fp = floating_point_flags(fullfile(root, 'cmake', 'FloatingPointFlags.cmake'), ...
                            opts.Compiler, opts.X86);
  if strcmp(opts.Compiler, 'msvc')
    flags = sprintf('COMPFLAGS=$COMPFLAGS /std:c++20%s', sprintf(' %s', fp{:}));
  else
    flags = sprintf('CXXFLAGS=$CXXFLAGS -std=c++20 -fvisibility=hidden -fvisibility-inlines-hidden%s', ...
                    sprintf(' %s', fp{:}));
  end
  list = fullfile(root, 'sources.txt');
  sources = [listed_sources(list, 'core'), listed_sources(list, 'polyfeas')];
  include = ['-I', fullfile(root, 'src')];
  avx2_args = {};
  defines = {};
  if opts.AVX2 && opts.X86 && ~strcmp(opts.Compiler, 'msvc')
    avx2_dir = fullfile(opts.OutDir, 'avx2');
    avx2_sources = listed_sources(list, 'avx2');
    [~, avx2_names] = cellfun(@fileparts, avx2_sources, 'UniformOutput', false);
    avx2_extra = avx2_options(ispc);
    avx2_flags = [flags, sprintf(' %s', avx2_extra{:})];
    avx2_args = [{'-c', '-compatibleArrayDims', avx2_flags, '-DPOLYFEAS_HAVE_AVX2_BUILD', ...
                  '-DPOLYFEAS_AVX2_BUILD', include, '-outdir', avx2_dir}, avx2_sources];
    defines = {'-DPOLYFEAS_HAVE_AVX2_BUILD'};
  end
  args = [{'-compatibleArrayDims', flags, '-outdir', opts.OutDir, '-output', 'polyfeas'}, ...
          defines, {include}, sources];
  if ~opts.DryRun
    if ~isempty(avx2_args)
      if ~exist(avx2_dir, 'dir')
        mkdir(avx2_dir);
      end
      mex(avx2_args{:});
      if ispc
        extension = '.obj';
      else
        extension = '.o';
      end
      args = [args, fullfile(avx2_dir, strcat(avx2_names, extension))];
    end
    mex(args{:});
  end
end

function files = listed_sources(list, tag)
% The sources that the list marks with tag, as full paths, in its order: each
% line a path from the repository root and then its tags ('#' starts a comment).
  root = fileparts(list);
  lines = regexp(fileread(list), '\r?\n', 'split');
  files = {};
  for k = 1:numel(lines)
    words = regexp(strtrim(lines{k}), '\s+', 'split');
    if isempty(words{1}) || words{1}(1) == '#'
      continue;
    end
    if any(strcmp(words(2:end), tag))
      files{end + 1} = fullfile(root, words{1}); %#ok<AGROW>
    end
  end
  if isempty(files)
    error('build_polyfeas:sources', '%s lists no source marked %s', list, tag);
  end
end

function options = avx2_options(windows)
% The options cmake/Avx2Build.cmake gives the AVX2 build: AVX2 without FMA,
% and on 64-bit Windows no 256-bit registers, since GCC cannot align the
% stack for their spills there.
  options = {'-mavx2'};
  if windows
    options = [options, {'-mprefer-vector-width=128', '-mmove-max=128', '-mstore-max=128'}];
  end
end

function compiler = selected_compiler()
  compiler = 'gcc';
  if ispc
    cc = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(cc) || isempty(strfind(lower(cc(1).ShortName), 'mingw'))
      compiler = 'msvc';
    end
  end
end

function flags = floating_point_flags(cmake_file, compiler, x86)
% The values of every set(polyfeas_fp_... ) in cmake_file: options that
% begin with '/' are MSVC's, those that begin with '-' are GCC's and Clang's,
% and of these the machine options (-m...) apply to x86 targets only.
  text = fileread(cmake_file);
  calls = regexp(text, 'set\(polyfeas_fp_\w+\s([^)]*)\)', 'tokens');
  flags = {};
  for k = 1:numel(calls)
    flags = [flags, regexp(strtrim(calls{k}{1}), '\s+', 'split')]; %#ok<AGROW>
  end
  if strcmp(compiler, 'msvc')
    flags = flags(strncmp(flags, '/', 1));
  else
    flags = flags(strncmp(flags, '-', 1));
    if ~x86
      flags = flags(~strncmp(flags, '-m', 2));
    end
  end
  if isempty(flags)
    error('build_polyfeas:flags', 'no floating-point flags found in %s', cmake_file);
  end
end
