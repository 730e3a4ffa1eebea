function varargout = build_polyfeas(varargin)
%BUILD_POLYFEAS  Build the plug-ins polyfeas and polyfeas_batch for MATLAB or Octave.
%
%   build_polyfeas                 builds polyfeas.<mexext> and polyfeas_batch.<mexext>
%                                  in the current folder: .mexa64 (Linux),
%                                  .mexw64 (Windows), .mexmaci64 / .mexmaca64
%                                  (macOS) in MATLAB, .mex in Octave
%   build_polyfeas('OutDir', dir)  builds them in dir (their objects in
%                                  dir/objects)
%   Beside each plug-in it writes its help file (polyfeas.m,
%   polyfeas_batch.m), the text that help polyfeas shows, made from
%   interfaces/help/<plugin>.m.in and the settings table by the help writer
%   interfaces/help/help_file.cpp, built as a MEX function for the purpose
%   ('Help', false leaves the help files out).
%   build_polyfeas(..., 'Plugins', {'polyfeas'})
%                                  builds only the plug-ins named
%   commands = build_polyfeas(..., 'DryRun', true)
%                                  returns the commands it would run, in
%                                  order, without running them: a structure
%                                  array with the fields tool ('mex' or
%                                  'mkoctfile'; 'help' for writing a help
%                                  file with the help writer), cxxflags (the
%                                  CXXFLAGS that mkoctfile runs with; empty
%                                  for mex, which takes its flags as an
%                                  argument) and args
%
%   'Host' is 'matlab' or 'octave' (by default the one running). 'Compiler'
%   is 'gcc' (GCC or Clang: Linux, macOS, MinGW-w64 on Windows) or 'msvc';
%   by default it is the compiler that mex has selected (Octave: gcc). 'X86'
%   says whether the target is x86-64 (default: from computer).
%
%   The sources that sources.txt lists for each plug-in (the core's and the
%   plug-in's own tag, polyfeas or polyfeas_batch) are compiled one folder of
%   the tree at a time into OutDir/objects/<folder>, each object once for both plug-ins, then
%   linked. They are compiled as C++20, with hidden visibility (only
%   mexFunction is exported), with the definitions and the floating-point
%   flags that sources.txt gives the plug-ins, the ones every CMake target
%   gets too, so that the plug-ins compute the same bits as every other
%   build. MATLAB's mex gets -compatibleArrayDims, so the plug-ins link the
%   32-bit array-dimension entry points of libmx (mxGetField_700,
%   mxCreateDoubleMatrix_700, ...); Octave's mkoctfile gets -O2, as the
%   CMake build gives it. The batch plug-in runs on threads
%   (-pthread with GCC and Clang; MinGW-w64 links its runtimes statically,
%   since MATLAB ships none).
%
%   With GCC or Clang on x86-64, the sources that sources.txt marks avx are
%   also compiled once more for each of its build lines for x86_64 (avx2,
%   avx512), with the flags sources.txt gives that build (as
%   cmake/AvxBuilds.cmake does), into OutDir/objects/<build>, and the
%   plug-ins run the build that suits the processor; the compilations read
%   those lines from OutDir/objects/generated/build_list.h, written first.
%   'AVXBuilds', false leaves them out.
%
%   It prints one line per step as the step ends ([ 3/22] compiled
%   src/kkt/factor.cpp). Octave on Linux and macOS compiles every object at
%   once, a mkoctfile process each, on as many processors as
%   nproc('overridable') gives (OMP_NUM_THREADS lowers it); MATLAB's mex, and Octave on Windows,
%   compile one folder or one object after the other.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  opts = struct('OutDir', pwd, 'Compiler', '', 'X86', [], 'AVXBuilds', true, 'DryRun', false, ...
                'Host', '', 'Plugins', {{'polyfeas', 'polyfeas_batch'}}, 'Help', true);
  for k = 1:2:numel(varargin)
    if ~isfield(opts, varargin{k})
      error('build_polyfeas:option', 'unknown option ''%s''', varargin{k});
    end
    opts.(varargin{k}) = varargin{k + 1};
  end
  if ischar(opts.Plugins)
    opts.Plugins = {opts.Plugins};
  end
  if isempty(opts.Host)
    opts.Host = 'matlab';
    if exist('OCTAVE_VERSION', 'builtin') ~= 0
      opts.Host = 'octave';
    end
  end
  octave = strcmp(opts.Host, 'octave');
  if isempty(opts.Compiler)
    opts.Compiler = 'gcc';
    if ~octave
      opts.Compiler = selected_compiler();
    end
  end
  msvc = strcmp(opts.Compiler, 'msvc');
  if isempty(opts.X86)
    if octave
      opts.X86 = ~isempty(regexp(computer(), '^(x86_64|i[3-6]86)', 'once'));
    else
      opts.X86 = isempty(strfind(computer('arch'), 'maca64'));
    end
  end

  list = fullfile(root, 'sources.txt');
  compilers = compiler_families(opts.Compiler);
  fp_targets = {'any'};
  if opts.X86
    fp_targets{end + 1} = 'x86';
  end
  fp = manifest_flags(list, 'fp', compilers, fp_targets);
  gcc_flags = ['-std=c++20 -fvisibility=hidden -fvisibility-inlines-hidden', sprintf(' %s', fp{:})];
  if octave
    cxxflags = ['-O2 ', gcc_flags];
  elseif msvc
    cxxflags = sprintf('COMPFLAGS=$COMPFLAGS /std:c++20%s', sprintf(' %s', fp{:}));
  else
    cxxflags = ['CXXFLAGS=$CXXFLAGS ', gcc_flags];
  end

  core = listed_sources(list, 'core');
  plugin_sources = cell(size(opts.Plugins));
  for k = 1:numel(opts.Plugins)
    plugin_sources{k} = [core, listed_sources(list, opts.Plugins{k})];
  end
  sources = unique_in_order([plugin_sources{:}]);
  avx_builds = {};
  avx_sources = {};
  defines = definitions(list, 'plugins');
  if opts.AVXBuilds && opts.X86 && ~msvc
    avx_builds = instruction_set_builds(list, 'x86_64');
    avx_sources = listed_sources(list, 'avx');
    defines = [defines, definitions(list, 'with_avx')];
  end
  objects = fullfile(opts.OutDir, 'objects');
  build_list = fullfile(objects, 'generated', 'build_list.h');
  includes = strcat('-I', [cellfun(@(d) fullfile(root, d), {'src'}, 'UniformOutput', false), ...
                           {fileparts(build_list)}, ...
                           cellfun(@(d) fullfile(root, d), {'include', 'lib', 'plugin'}, ...
                                   'UniformOutput', false)]);
  avx_targets = {'any'};
  if ispc
    avx_targets{end + 1} = 'windows';
  end

  if ispc && ~octave
    extension = '.obj';
  else
    extension = '.o';
  end
  object_of = @(source, build) fullfile(objects, build, [folder_of(root, source), filesep, ...
                                                       stem_of(source), extension]);

  % Compiling: each source once, and each AVX build of its avx sources, with
  % the build's own flags and those of every AVX build.
  commands = struct('tool', {}, 'cxxflags', {}, 'args', {});
  builds = {'', sources, cxxflags, {}};
  every_avx_build = manifest_flags(list, 'avx', compilers, avx_targets);
  for b = 1:numel(avx_builds)
    extra = [manifest_flags(list, avx_builds{b}, compilers, avx_targets), every_avx_build];
    builds(end + 1, :) = {avx_builds{b}, avx_sources, [cxxflags, sprintf(' %s', extra{:})], ...
                          {['-DPOLYFEAS_BUILD=', avx_builds{b}]}}; %#ok<AGROW>
  end
  for b = 1:rows_of(builds)
    [build, files, flags, extra] = builds{b, :};
    if octave
      for k = 1:numel(files)
        commands(end + 1) = command('mkoctfile', flags, [{'--mex', '-c'}, defines, extra, ...
                                    includes, files(k), {'-o', object_of(files{k}, build)}]); %#ok<AGROW>
      end
    else
      folders = cellfun(@(f) folder_of(root, f), files, 'UniformOutput', false);
      for folder = unique_in_order(folders)
        in_folder = files(strcmp(folders, folder{1}));
        commands(end + 1) = command('mex', '', [{'-c', '-compatibleArrayDims', flags}, defines, ...
                                    extra, includes, {'-outdir', fullfile(objects, build, folder{1})}, ...
                                    in_folder]); %#ok<AGROW>
      end
    end
  end

  % Linking each plug-in from its objects, exporting mexFunction only.
  avx_objects = {};
  for b = 1:numel(avx_builds)
    avx_objects = [avx_objects, cellfun(@(f) object_of(f, avx_builds{b}), avx_sources, ...
                                        'UniformOutput', false)]; %#ok<AGROW>
  end
  for k = 1:numel(opts.Plugins)
    name = opts.Plugins{k};
    linked = [cellfun(@(f) object_of(f, ''), plugin_sources{k}, 'UniformOutput', false), avx_objects];
    if octave
      args = [{'--mex', '-o', fullfile(opts.OutDir, [name, '.mex'])}, linked, {'-pthread'}];
      if isunix && ~ismac
        args{end + 1} = ['-Wl,--version-script=', fullfile(root, 'plugin', 'mexFunction.map')];
      end
      commands(end + 1) = command('mkoctfile', '', args); %#ok<AGROW>
    else
      link = {};
      if ~msvc
        link = {'LDFLAGS=$LDFLAGS -pthread'};
        if ispc
          link = {'LDFLAGS=$LDFLAGS -pthread -static'};
        end
      end
      commands(end + 1) = command('mex', '', [{'-compatibleArrayDims'}, link, ...
                                  {'-outdir', opts.OutDir, '-output', name}, linked]); %#ok<AGROW>
    end
  end

  % The help writer, then each plug-in's help file beside it.
  if opts.Help
    writer = fullfile(root, 'interfaces', 'help', 'help_file.cpp');
    writer_dir = fullfile(objects, 'help');
    define = {'-DPOLYFEAS_HELP_MEX', includes{1}};
    if octave
      commands(end + 1) = command('mkoctfile', '-O2 -std=c++20', [{'--mex'}, define, ...
                                  {writer, '-o', fullfile(writer_dir, ['polyfeas_help_file.', mexext])}]);
    elseif msvc
      commands(end + 1) = command('mex', '', [{'COMPFLAGS=$COMPFLAGS /std:c++20'}, define, ...
                                  {'-outdir', writer_dir, '-output', 'polyfeas_help_file', writer}]);
    else
      % MinGW-w64's runtimes are linked in, as into the plug-ins.
      link = {};
      if ispc
        link = {'LDFLAGS=$LDFLAGS -static'};
      end
      commands(end + 1) = command('mex', '', [{'CXXFLAGS=$CXXFLAGS -std=c++20'}, link, define, ...
                                  {'-outdir', writer_dir, '-output', 'polyfeas_help_file', writer}]);
    end
    for k = 1:numel(opts.Plugins)
      name = opts.Plugins{k};
      commands(end + 1) = command('help', '', {name, fullfile(root, 'interfaces', 'help', ...
                                  [name, '.m.in']), fullfile(opts.OutDir, [name, '.m'])}); %#ok<AGROW>
    end
  end

  if ~opts.DryRun
    write_build_list(list, build_list);
    run_commands(commands, fullfile(objects, 'help'));
  end
  if nargout > 0
    varargout{1} = commands;
  end
end

function c = command(tool, cxxflags, args)
  c = struct('tool', tool, 'cxxflags', cxxflags, 'args', {args});
end

function run_commands(commands, writer_dir)
% Runs the commands, one progress line each. In Octave on Unix the commands
% that read no object of the build (every compilation, and the help
% writer's build) run first, side by side, a mkoctfile process each, as many
% at once as processors; the links and help files follow in order. Elsewhere
% every command runs in order.
  total = numel(commands);
  first = false(1, total);
  if exist('OCTAVE_VERSION', 'builtin') ~= 0 && isunix
    first = arrayfun(@reads_no_object, commands);
  end
  progress = struct('done', 0, 'total', total);
  progress = run_side_by_side(commands(first), progress);
  for c = commands(~first)
    run_one(c, writer_dir);
    progress = report(progress, c);
  end
end

function independent = reads_no_object(c)
% A compilation, or the help writer's build: no object among its inputs
% (the arguments but the result after -o).
  inputs = c.args;
  at = find(strcmp(inputs, '-o'), 1);
  inputs(at:at + 1) = [];
  independent = strcmp(c.tool, 'mkoctfile') && all(cellfun(@isempty, regexp(inputs, '\.o$', 'once')));
end

function progress = run_side_by_side(commands, progress)
% Octave's mkoctfile commands as background processes, at most nproc at
% once (OMP_NUM_THREADS lowers it), each with its output in a log beside
% its result; the first that fails is the error, once the others are done.
  if isempty(commands)
    return;  % MATLAB, or Octave on Windows: nothing runs in the background
  end
  slots = max(1, nproc('overridable'));
  pids = zeros(1, 0);      % the processes running, and the command of each
  running = zeros(1, 0);
  logs = cell(1, numel(commands));
  failed = 0;
  next = 1;
  while (next <= numel(commands) && failed == 0) || ~isempty(pids)
    if next <= numel(commands) && failed == 0 && numel(pids) < slots
      [pids(end + 1), logs{next}] = start_mkoctfile(commands(next));
      running(end + 1) = next;
      next = next + 1;
      continue;
    end
    [pid, status, message] = waitpid(-1);
    if pid < 0
      error('build_polyfeas:build', 'waiting for mkoctfile failed: %s', message);
    end
    at = find(pids == pid, 1);
    if isempty(at)
      continue;  % a process this function did not start
    end
    k = running(at);
    pids(at) = [];
    running(at) = [];
    succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if ~succeeded && failed == 0
      failed = k;
    end
    progress = report(progress, commands(k), succeeded);
  end
  if failed ~= 0
    error('build_polyfeas:build', 'mkoctfile %s failed:\n%s', strjoin(commands(failed).args, ' '), ...
          fileread(logs{failed}));
  end
  cellfun(@delete, logs(~cellfun(@isempty, logs)));
end

function [pid, log] = start_mkoctfile(c)
% The command in the background, its output in <result>.log, with CXXFLAGS
% set for it alone.
  log = [make_output_folder(c), '.log'];
  words = cellfun(@shell_quoted, [{mkoctfile_program()}, c.args], 'UniformOutput', false);
  saved = getenv('CXXFLAGS');
  if ~isempty(c.cxxflags)
    setenv('CXXFLAGS', c.cxxflags);
  end
  pid = system([strjoin(words, ' '), ' > ', shell_quoted(log), ' 2>&1'], false, 'async');
  setenv('CXXFLAGS', saved);
end

function program = mkoctfile_program()
% The mkoctfile of the running Octave, where its own mkoctfile function looks.
  program = fullfile(OCTAVE_HOME(), 'bin', sprintf('mkoctfile-%s', OCTAVE_VERSION()));
  if ~exist(program, 'file')
    program = fullfile(OCTAVE_HOME(), 'bin', 'mkoctfile');
  end
end

function quoted = shell_quoted(word)
  quoted = ['''', strrep(word, '''', '''\'''''), ''''];
end

function progress = report(progress, c, succeeded)
  progress.done = progress.done + 1;
  outcome = '';
  if nargin > 2 && ~succeeded
    outcome = ' FAILED';
  end
  fprintf('[%*d/%d] %s%s\n', numel(sprintf('%d', progress.total)), progress.done, progress.total, ...
          step_name(c), outcome);
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    fflush(stdout);  % a line as each step ends, also into a pipe
  end
end

function name = step_name(c)
% What a command made, for its progress line.
  if strcmp(c.tool, 'help')
    [~, file, extension] = fileparts(c.args{3});
    name = ['wrote ', file, extension];
    return;
  end
  if any(strcmp(c.args, '-c'))
    sources = c.args(~cellfun(@isempty, regexp(c.args, '\.cpp$', 'once')));
    name = ['compiled ', strjoin(cellfun(@short_path, sources, 'UniformOutput', false), ', ')];
    root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
    list = fullfile(root, 'sources.txt');
    for build = instruction_set_builds(list, 'x86_64')
      if any(strcmp(c.args, ['-DPOLYFEAS_BUILD=', build{1}]))
        name = [name, ' (', build{1}, ')'];
      end
    end
    return;
  end
  output = find_value(c.args, {'-o'});
  if isempty(output)
    output = find_value(c.args, {'-output'});
  end
  [~, file] = fileparts(output);
  name = ['built ', file];
end

function path = short_path(file)
% src/solver.cpp rather than the whole path.
  [folder, stem, extension] = fileparts(file);
  [~, parent] = fileparts(folder);
  path = [parent, '/', stem, extension];
end

function result = make_output_folder(c)
% Makes the folder of a command's result and returns the result's path (for
% mex's -outdir, the folder itself).
  outdir = find_value(c.args, {'-outdir'});
  result = outdir;
  if isempty(outdir)
    result = find_value(c.args, {'-o'});
    outdir = fileparts(result);
  end
  if ~isempty(outdir) && ~exist(outdir, 'dir')
    mkdir(outdir);
  end
end

function run_one(c, writer_dir)
% One command in this process: mkoctfile's with CXXFLAGS set for it alone.
% The help writer, built into writer_dir, is unloaded once it has written
% a help file.
  if strcmp(c.tool, 'help')
    addpath(writer_dir);
    polyfeas_help_file(c.args{:});
    clear polyfeas_help_file;
    rmpath(writer_dir);
    return;
  end
  make_output_folder(c);
  if strcmp(c.tool, 'mex')
    mex(c.args{:});
    return;
  end
  saved = getenv('CXXFLAGS');
  if ~isempty(c.cxxflags)
    setenv('CXXFLAGS', c.cxxflags);
  end
  [output, status] = mkoctfile(c.args{:});
  setenv('CXXFLAGS', saved);
  if status ~= 0
    error('build_polyfeas:build', 'mkoctfile %s failed:\n%s', strjoin(c.args, ' '), output);
  end
end

function value = find_value(args, names)
% The argument after the first of names in args; empty when there is none.
  value = '';
  at = find(ismember(args, names), 1);
  if ~isempty(at)
    value = args{at + 1};
  end
end

function n = rows_of(c)
  n = size(c, 1);
end

function list = unique_in_order(list)
% Each entry once, where it first appears.
  [~, first] = unique(list, 'first');
  list = list(sort(first));
end

function folder = folder_of(root, file)
% The folder of file, relative to the repository root (src, lib, plugin).
  folder = fileparts(file(numel(root) + 2:end));
end

function stem = stem_of(file)
  [~, stem] = fileparts(file);
end

function rows = manifest_rows(list, kind)
% The words after the kind of every line of that kind in the manifest
% (sources.txt), one cell of words per line, in its order ('#' starts a
% comment).
  lines = regexp(fileread(list), '\r?\n', 'split');
  rows = {};
  for k = 1:numel(lines)
    words = regexp(strtrim(lines{k}), '\s+', 'split');
    if strcmp(words{1}, kind)
      rows{end + 1} = words(2:end); %#ok<AGROW>
    end
  end
end

function files = listed_sources(list, tag)
% The sources that the manifest marks with tag, as full paths, in its order.
  root = fileparts(list);
  rows = manifest_rows(list, 'source');
  files = {};
  for k = 1:numel(rows)
    if any(strcmp(rows{k}(2:end), tag))
      files{end + 1} = fullfile(root, rows{k}{1}); %#ok<AGROW>
    end
  end
  if isempty(files)
    error('build_polyfeas:sources', '%s lists no source marked %s', list, tag);
  end
end

function flags = manifest_flags(list, kind, compilers, targets)
% The flags of the manifest's lines of kind (fp, avx2, ...) for any of the
% compilers and any of the targets, in its order.
  rows = manifest_rows(list, kind);
  flags = {};
  for k = 1:numel(rows)
    if any(strcmp(rows{k}{1}, compilers)) && any(strcmp(rows{k}{2}, targets))
      flags = [flags, rows{k}(3:end)]; %#ok<AGROW>
    end
  end
  if strcmp(kind, 'fp') && isempty(flags)
    error('build_polyfeas:flags', 'no floating-point flags found in %s', list);
  end
end

function names = instruction_set_builds(list, processor)
% The names of the manifest's build lines for processor, in its order.
  rows = manifest_rows(list, 'build');
  names = {};
  for k = 1:numel(rows)
    if strcmp(rows{k}{2}, processor)
      names{end + 1} = rows{k}{1}; %#ok<AGROW>
    end
  end
end

function write_build_list(list, file)
% The manifest's build lines as the C++ header build_list.h that the
% compilations include, as cmake/Sources.cmake writes it.
  rows = manifest_rows(list, 'build');
  entries = '';
  lanes = '';
  for k = 1:numel(rows)
    [name, count, features] = deal(rows{k}{1}, rows{k}{3}, rows{k}(4:end));
    checks = strjoin(strcat('__builtin_cpu_supports("', features, '")'), ' && ');
    entries = [entries, sprintf('  X(%s, %s, %s) \\\n', name, count, checks)]; %#ok<AGROW>
    lanes = [lanes, sprintf('#define POLYFEAS_LANES_OF_%s %s\n', name, count), ...
             sprintf('#define POLYFEAS_VECTORS_HEADER_%s "instruction_sets/%s/vectors.h"\n', ...
                     name, name)]; %#ok<AGROW>
  end
  folder = fileparts(file);
  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  out = fopen(file, 'w');
  fprintf(out, '%s', ['// Written from sources.txt''s build lines (build_polyfeas.m): do not edit.', ...
                      sprintf('\n'), '#pragma once', sprintf('\n\n'), ...
                      '#define POLYFEAS_INSTRUCTION_SET_BUILDS(X) \', sprintf('\n'), entries, ...
                      sprintf('\n'), lanes]);
  fclose(out);
end

function defines = definitions(list, where)
% The -D options of the manifest's define lines for where.
  rows = manifest_rows(list, 'define');
  defines = {};
  for k = 1:numel(rows)
    if strcmp(rows{k}{1}, where)
      defines = [defines, strcat('-D', rows{k}(2:end))]; %#ok<AGROW>
    end
  end
end

function families = compiler_families(compiler)
% The compiler names of the manifest that 'gcc' (GCC or Clang; on Windows
% MinGW-w64's GCC) and 'msvc' answer to.
  if strcmp(compiler, 'msvc')
    families = {'msvc'};
  else
    families = {'gcc_clang', 'gcc'};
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

