function pf_assert(observed, expected, label)
  % assert(observed, expected) with a label in front of its report, to tell
  % the rows of a table of cases apart.
  try
    assert(observed, expected);
  catch err
    error("%s:\n%s", label, err.message);
  end
end
