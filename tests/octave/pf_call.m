function [console, message, out] = pf_call(nout, varargin)
  % Calls polyfeas(varargin{:}) asking for nout results. Returns everything it
  % printed, the message of the error it raised ("" when it returned) and the
  % results it gave (empty cells where it gave none; with nout = 0, what it
  % left in ans).
  out = cell(1, max(nout, 1));
  err = [];
  if (nout == 0)
    console = evalc("try, polyfeas(varargin{:}); out{1} = ans; catch err, end");
  else
    console = evalc("try, [out{1:nout}] = polyfeas(varargin{:}); catch err, end");
  end
  message = "";
  if (! isempty(err))
    message = err.message;
  end
end
