#!/usr/bin/env python3
"""Writes the seed corpus of polyfeas_fuzzer into fuzz/corpus/.

Each seed is a short byte string in the harness's input format (see the head
of gateway_fuzzer.cpp): one byte per decision, read front to back, zero for
the most ordinary choice and zero past the end. The helpers below mirror the
decoder so a seed names its call instead of spelling out bytes; reading a seed
back with POLYFEAS_FUZZ_TRACE=1 shows the call it decodes to.

    python3 fuzz/make_corpus.py            # rewrites fuzz/corpus/seed_*
"""
import pathlib
import struct

KEYS = ["eps", "max_iters", "refine_steps", "verbose", "better_start",
        "verbose_refinement", "debug", "kkt_reg", "s_init", "z_init",
        "resid_tol", "extra_solves", "prepare_for_c"]

# extreme_number(): the index of each extreme in the harness's palette.
EXTREMES = {1.0: 0, 0.0: 1, "-0": 2, "nan": 3, "inf": 4, "-inf": 5,
           "denorm": 6, "-denorm": 7, "dbl_min": 8, "dbl_max": 9, "-dbl_max": 10,
           1e300: 11, -1e300: 12, 1e-300: 13, -1.0: 14, 0.5: 15, -0.5: 16,
           2147483647.0: 17, 2147483648.0: 18, -2147483649.0: 19,
           2147483647.5: 20, 1e12: 21, -1e12: 22, 1e-8: 23}


def number(v):
    """Bytes of extreme_number() for a palette value or a small integer."""
    if isinstance(v, int) and not isinstance(v, bool) and v not in EXTREMES and -8 <= v <= 247:
        return bytes([24, v + 8])
    return bytes([EXTREMES[v]])


def matrix(content=b"\x00", shape=0, cls=0):
    """parameter_value(): shape choice, content choice (+ its bytes), class choice."""
    return bytes([shape]) + content + bytes([cls])


def replaced(entries):
    """Content mode 4: up to four entries (index, value) replaced."""
    out = bytes([4, len(entries) - 1])
    for index, value in entries:
        out += struct.pack("<H", index) + number(value)
    return out


def scaled(value):
    return bytes([5]) + number(value)


def params(A=matrix(), b=matrix(), dims=0):
    """params_input(): a structure, A before b, both present unless None."""
    out = bytes([0, dims, 0, 5 if A is None else 0, 5 if b is None else 0])
    out += (A or b"") + (b or b"")
    return out + bytes([0])  # no extra fields


def setting(value, cls=0):
    """setting_value(): an extreme (not the key's typical value), then the class."""
    return bytes([1]) + number(value) + bytes([cls])


def settings(values=None, typical=(), dims=0, extra=b"\x00"):
    """settings_input(): the listed keys present, every other key absent."""
    values = values or {}
    out = bytes([0, dims])
    for key in KEYS:
        if key in values:
            out += bytes([1]) + values[key]
        elif key in typical:
            out += bytes([1, 0, 0])  # typical value, 1x1 double
        else:
            out += bytes([0])
    return out + extra


def call(body, nlhs=2, nrhs=2, fp=0):
    nlhs_byte = (nlhs - 2) % 4
    nrhs_byte = {2: 0, 1: 1, 0: 4, 3: 5, 4: 6}[nrhs]
    return bytes([nlhs_byte, nrhs_byte, fp]) + body


quiet = {"verbose": setting(0)}

SEEDS = {
    "plain": call(params() + settings(quiet)),
    "one_input": call(params(), nrhs=1),
    "one_result": call(params() + settings(quiet), nlhs=1),
    "no_result": call(params() + settings(quiet), nlhs=0),
    "no_input": call(b"", nrhs=0),
    "every_key_typical": call(params() + settings(typical=KEYS)),
    "every_output_on": call(params() + settings({
        "verbose": setting(1.0), "verbose_refinement": setting(1.0),
        "debug": setting(1.0), "prepare_for_c": setting(2),
        "extra_solves": setting(2), "refine_steps": setting(4)})),
    "A_nan_entry": call(params(A=matrix(replaced([(17, "nan")]))) + settings(quiet)),
    "A_inf_scaled": call(params(A=matrix(scaled("inf"))) + settings(quiet)),
    "A_huge_scaled": call(params(A=matrix(scaled("dbl_max"))) + settings(quiet)),
    "A_subnormal_scaled": call(params(A=matrix(scaled("denorm"))) + settings(quiet)),
    "A_signed_zeros": call(params(A=matrix(replaced([(0, "-0"), (41, 0.0), (200, "-0")]))) +
                           settings(quiet)),
    "b_minus_inf": call(params(b=matrix(replaced([(3, "-inf")]))) + settings(quiet)),
    "b_all_nan": call(params(b=matrix(bytes([7]) + number("nan"))) + settings(quiet)),
    "A_transposed_complex": call(params(A=matrix(shape=9, cls=10)) + settings(quiet)),
    "A_sparse": call(params(A=matrix(cls=9)) + settings(quiet)),
    "A_single": call(params(A=matrix(cls=12)) + settings(quiet)),
    "A_int16": call(params(A=matrix(cls=13) + bytes([2])) + settings(quiet)),
    "b_row": call(params(b=matrix(shape=9)) + settings(quiet)),
    "A_missing": call(params(A=None) + settings(quiet)),
    "params_empty_struct": call(params(dims=5) + settings(quiet)),
    "params_not_struct": call(bytes([7, 0, 2, 3]) + bytes(6) + settings(quiet)),
    "kkt_reg_zero": call(params() + settings({"verbose": setting(0), "kkt_reg": setting(0.0)})),
    "kkt_reg_negative": call(params() + settings({"verbose": setting(0), "kkt_reg": setting(-1.0)})),
    "eps_zero": call(params() + settings({"eps": setting(0.0), "verbose": setting(0)})),
    "resid_tol_nan": call(params() + settings({"verbose": setting(0), "resid_tol": setting("nan")})),
    "max_iters_huge": call(params() + settings({"max_iters": setting(1e12), "verbose": setting(0)})),
    "max_iters_minus_inf": call(params() + settings({"max_iters": setting("-inf")})),
    "max_iters_nan": call(params() + settings({"max_iters": setting("nan")})),
    "simple_start_zero_duals": call(params() + settings({
        "verbose": setting(0), "better_start": setting(0.0), "s_init": setting(0.0),
        "z_init": setting(-1.0)})),
    "setting_string": call(params() + settings({"eps": bytes([0, 15, 13, 0, 0, 0])})),
    "setting_int8": call(params() + settings({"max_iters": bytes([1, 24, 15, 10, 0])})),
    "setting_empty": call(params() + settings({"debug": bytes([1, 0, 12, 0])})),
    "setting_sparse": call(params() + settings({"refine_steps": bytes([1, 24, 11, 14, 0, 0, 0, 0, 1])})),
    "settings_two_elements": call(params() + settings({"verbose": bytes([1, 0, 0, 0])}, dims=6)),
    "rounding_upward": call(params() + settings(quiet), fp=10),
    "rounding_toward_zero": call(params(A=matrix(scaled("denorm"))) + settings(quiet), fp=12),
    "flush_to_zero": call(params(A=matrix(scaled("denorm"))) + settings(quiet), fp=15),
    "four_inputs": call(params() + settings(quiet) + bytes([16, 1, 1, 0]), nrhs=4),
}


def main():
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for old in corpus.glob("seed_*"):
        old.unlink()
    for name, data in SEEDS.items():
        (corpus / f"seed_{name}").write_bytes(data)
    print(f"{len(SEEDS)} seeds in {corpus}")


if __name__ == "__main__":
    main()
