function bits = pf_bits(x)
  % The bit patterns of a double array, as a column: equal bits, equal values
  % (negative zero and NaN payloads included).
  assert(isa(x, "double") && isreal(x), "pf_bits: a real double array is needed");
  bits = typecast(x(:), "uint64");
end
