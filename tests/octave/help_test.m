## The help files beside the plug-ins: `help polyfeas` and `help
## polyfeas_batch` show them while the plug-ins still run; each lists the
## settings of src/settings_table.h with their defaults (accepted ones in the
## table, a batch's refused ones by name) and carries the two warnings.

%!function settings = table_settings ()
%!  ## key, default and use of every X(...) line of the table.
%!  text = fileread (fullfile (getenv ("POLYFEAS_SOURCE_DIR"), "src", "settings_table.h"));
%!  settings = regexp (text, '\n\s*X\((\w+), \w+, ([^,]+), (\w+),', "tokens");
%!  settings = vertcat (settings{:});
%!endfunction

%!function listed = help_table (text)
%!  ## The key and default of each row of a help text's settings table.
%!  listed = regexp (text, '\n {5}(\w+) +(-?[\d.e+-]+) {2}', "tokens");
%!  listed = vertcat (listed{:});
%!endfunction

%!test
%! settings = table_settings ();
%! assert (rows (settings) >= 13);
%! refusable = ismember (settings(:, 3), {"print", "call"});
%! cases = {"polyfeas",       ! ismember(settings(:, 3), {"batch", "proof", "preset"}), false(rows (settings), 1);
%!          "polyfeas_batch", ! refusable,                       refusable};
%! for k = 1:rows (cases)
%!   [name, accepted, refused] = cases{k, :};
%!   pf_assert (exist (name), 3, [name " is a MEX function"]);
%!   text = evalc (["help " name]);
%!   pf_assert (strncmp (strtrim (text(index (text, "\n"):end)), upper (name), numel (name)), true, ...
%!              [name ": the help's first line"]);
%!   listed = help_table (text);
%!   pf_assert (listed(:, 1), settings(accepted, 1), [name ": settings listed"]);
%!   pf_assert (str2double (listed(:, 2)), str2double (settings(accepted, 2)), [name ": defaults"]);
%!   for key = settings(refused, 1).'
%!     pf_assert (! isempty (regexp (text, ['\n {5}[\w, ]*\<' key{1} '\>'], "once")), true, ...
%!                [name ": " key{1} " named as refused"]);
%!   endfor
%!   flat = regexprep (text, '\s+', " ");
%!   pf_assert (! isempty (strfind (flat, "tolerances eps and resid_tol are absolute")), true, ...
%!              [name ": the warning on absolute tolerances"]);
%!   pf_assert (! isempty (strfind (flat, "scale the rows")), true, [name ": how to scale"]);
%!   pf_assert (! isempty (strfind (flat, "ordinary-looking lambda with status.converged = 0")), ...
%!              true, [name ": the warning on infeasible problems"]);
%! endfor

%!test
%! ## The help file does not shadow the plug-in.
%! [~, A, b] = pf_problem ("feasible");
%! vars = polyfeas (struct ("A", A, "b", b), struct ("verbose", 0));
%! assert (size (vars.lambda), [8 1]);
%! vars = polyfeas_batch (struct ("A", A, "b", b));
%! assert (size (vars.lambda), [8 1]);
