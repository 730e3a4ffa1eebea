function data = pf_read_case(file)
  % Reads a JSON file, every number converted to the double nearest to its
  % decimal text. jsondecode alone may be off by one unit in the last place,
  % so each numeric literal is first turned into a string and converted here
  % with str2double, which rounds correctly. Lists of numbers become column
  % vectors, lists of equally long lists matrices with one row per inner list,
  % null becomes []. (The string pattern is possessive: PCRE recurses once
  % per repetition, and a long console text would overflow its stack.) The strings "NaN", "Inf" and "-Inf" stand for those numbers.
  text = fileread(file);
  [tokens, between] = regexp(text, '"(?:[^"\\]++|\\.)*+"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?', ...
                             "match", "split");
  numeric = cellfun(@(t) t(1) != '"', tokens);
  tokens(numeric) = strcat('"#number#', tokens(numeric), '"');
  pieces = [between; [tokens, {""}]];
  data = to_numbers(jsondecode([pieces{:}]));
end

function value = to_numbers(value)
  if (isstruct(value))
    for name = fieldnames(value).'
      value.(name{1}) = to_numbers(value.(name{1}));
    end
  elseif (ischar(value) && strncmp(value, "#number#", 8))
    value = str2double(value(9:end));
  elseif (ischar(value) && any(strcmp(value, {"NaN", "Inf", "-Inf"})))
    value = str2double(value);
  elseif (iscell(value))
    value = cellfun(@to_numbers, value, "UniformOutput", false);
    if (all(cellfun(@(v) isnumeric(v) && isscalar(v), value)))
      value = reshape([value{:}], [], 1);
    elseif (all(cellfun(@(v) isnumeric(v) && iscolumn(v), value)) ...
            && numel(unique(cellfun(@numel, value))) == 1)
      value = [value{:}].';
    end
  end
end
