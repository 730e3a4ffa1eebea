function folder = install_polyfeas(varargin)
%INSTALL_POLYFEAS  Build polyfeas and polyfeas_batch here and put them on the path.
%
%   install_polyfeas                   builds both plug-ins for the MATLAB or
%                                      Octave that runs it, puts them with
%                                      their help files in one folder and
%                                      adds that folder to the path
%   install_polyfeas('Folder', dir)    installs them in dir instead of the
%                                      default: <userpath>/polyfeas in
%                                      MATLAB, ~/octave/polyfeas in Octave
%   folder = install_polyfeas(...)     returns the folder
%
%   Other options go to build_polyfeas (interfaces/matlab), e.g.
%   'AVXBuilds', false or 'Compiler', 'msvc'; see help build_polyfeas. The
%   objects are built in a temporary folder, removed afterwards, so the
%   folder holds only polyfeas.<mexext>, polyfeas_batch.<mexext>,
%   polyfeas.m and polyfeas_batch.m (help polyfeas shows the help files).
%   Each step of the build prints a line as it ends; in Octave on Linux
%   and macOS the objects compile side by side, one process per processor.
%
%   The path is changed for this session only; savepath keeps it for the
%   next ones.

  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  folder = '';
  build_options = {};
  for k = 1:2:numel(varargin)
    if strcmp(varargin{k}, 'Folder')
      folder = varargin{k + 1};
    else
      build_options = [build_options, varargin(k:k + 1)]; %#ok<AGROW>
    end
  end
  if isempty(folder)
    folder = default_folder(octave);
  end

  here = fileparts(mfilename('fullpath'));
  if octave
    here = make_absolute_filename(here);
    keep_absolute_on_path(here);
  end
  builder = fullfile(here, 'matlab');
  builder_was_on_path = on_path(builder);
  addpath(builder);
  build = tempname;
  removal = onCleanup(@() remove_folder(build));
  plugins = {'polyfeas', 'polyfeas_batch'};
  build_polyfeas('OutDir', build, 'Plugins', plugins, build_options{:});
  if ~builder_was_on_path
    rmpath(builder);  % a build tool, not for savepath to keep
  end

  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  % A loaded plug-in keeps its file open on some systems, and the session
  % would go on calling the old one: unload both before replacing them.
  clear(plugins{:});
  for k = 1:numel(plugins)
    for file = {[plugins{k}, '.', mexext], [plugins{k}, '.m']}
      [copied, message] = copyfile(fullfile(build, file{1}), folder);
      if ~copied
        error('install_polyfeas:copy', 'cannot copy %s to %s: %s', file{1}, folder, message);
      end
    end
  end
  addpath(folder);

  fprintf('polyfeas and polyfeas_batch are installed in %s, now on the path.\n', folder);
  fprintf('To keep them on the path in later sessions, run savepath\n');
  fprintf('(or put addpath(''%s'') in your startup file).\n', folder);
  if nargout == 0
    clear folder;
  end
end

function folder = default_folder(octave)
  if octave
    home = getenv('HOME');
    if isempty(home)
      home = getenv('USERPROFILE');
    end
    folder = fullfile(home, 'octave', 'polyfeas');
    return;
  end
  base = userpath;
  base = strtok(base, pathsep);  % older releases end it with a path separator
  if isempty(base)
    base = pwd;
  end
  folder = fullfile(base, 'polyfeas');
end

function keep_absolute_on_path(here)
  % Octave keeps a folder added by a relative name (addpath('interfaces'))
  % under that name, and savepath would save it so: in a session started
  % anywhere else it names nothing. Such entries of this folder become its
  % absolute name.
  entries = strsplit(path(), pathsep());
  for k = 1:numel(entries)
    entry = entries{k};
    if ~isempty(entry) && ~is_absolute_filename(entry) ...
        && strcmp(make_absolute_filename(entry), here)
      rmpath(entry);
      addpath(here);
    end
  end
end

function yes = on_path(folder)
  yes = any(strcmp(strsplit(path(), pathsep()), folder));
end

function remove_folder(folder)
  if exist(folder, 'dir')
    rmdir(folder, 's');
  end
end
