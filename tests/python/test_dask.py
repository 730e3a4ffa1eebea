"""polyfeas.dask on a LocalCluster of two worker processes: the bits of single solves."""
import numpy as np
import pytest

import polyfeas

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import polyfeas.dask  # noqa: E402

from conftest import FIELDS, NAMED_FIELDS, OBJECTIVE_FIELDS, SIZE_IDS, SIZES, assert_batch_is_single_solves, sized_problems  # noqa: E402

# The cluster's own start warns of Tornado's deprecations.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None, worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


class Fields:
    """Computed Dask fields, read like a batch result."""

    def __init__(self, fields):
        self.__dict__.update(fields)

    def __len__(self):
        return len(self.optval)


def test_cluster_results_are_single_solves(client, problems):
    A, b = problems
    fields = polyfeas.dask.solve(da.from_array(A, chunks=(250, 42, 8)),
                                 da.from_array(b, chunks=(700, 42)), max_iters=12)
    assert list(fields) == list(FIELDS) + list(NAMED_FIELDS) + list(OBJECTIVE_FIELDS)
    assert fields["lambda_"].shape == (len(A), 8) and fields["steps"].dtype == np.int32
    with distributed.get_task_stream(client) as stream:
        computed = Fields(dask.compute(fields)[0])
    solved_on = {task["worker"] for task in stream.data if "polyfeas-solve" in task["key"]}
    assert len(solved_on) == 2, "both worker processes solve chunks"
    assert_batch_is_single_solves(computed, A, b, {"max_iters": 12})


@pytest.mark.parametrize("rows,cols", SIZES, ids=SIZE_IDS)
def test_smaller_problems_are_single_solves_of_their_shape(client, rows, cols):
    A, b = sized_problems(30, rows, cols, seed=11)
    fields = polyfeas.dask.solve(da.from_array(A, chunks=(10, rows, cols)),
                                 da.from_array(b, chunks=(10, rows)))
    assert fields["lambda_"].shape == (30, cols) and fields["certificate"].shape == (30, rows)
    computed = Fields(dask.compute(fields)[0])
    assert computed.lambda_.shape == (30, cols) and computed.certificate.shape == (30, rows)
    assert_batch_is_single_solves(computed, A, b)


def test_refusals_say_what_to_do():
    A, b = da.zeros((10, 42, 8), chunks=5), da.zeros((10, 42), chunks=5)
    wanted = da.arange(10, chunks=5) % 2 == 0
    with pytest.raises(ValueError, match=r"^A's chunk sizes are unknown: call compute_chunk_sizes\(\) first$"):
        polyfeas.dask.solve(A[wanted], b[wanted])
    with pytest.raises(ValueError, match=r"^b's chunk sizes are unknown: call compute_chunk_sizes\(\) first$"):
        polyfeas.dask.solve(A[:5], b[wanted])
    with pytest.raises(TypeError, match=r"^threads is not a key of polyfeas.dask.solve: "
                                        r"each chunk is solved on one thread$"):
        polyfeas.dask.solve(A, b, threads=3)
    # As they say: sizes computed, the same problems solve.
    fields = polyfeas.dask.solve(A[wanted].compute_chunk_sizes(), b[wanted].compute_chunk_sizes())
    assert fields["lambda_"].compute(scheduler="threads").shape == (5, 8)


def test_two_calls_computed_together_keep_their_own_answers(problems):
    A, b = problems
    first = polyfeas.dask.solve(da.from_array(A[:20], chunks=10), da.from_array(b[:20], chunks=10))
    second = polyfeas.dask.solve(da.from_array(A[20:40], chunks=10),
                                 da.from_array(b[20:40], chunks=10))
    got_first, got_second = dask.compute(first["lambda_"], second["lambda_"], scheduler="sync")
    expected = polyfeas.solve_batch(A[:40], b[:40], threads=1).lambda_
    assert np.array_equal(got_first.view(np.uint64), expected[:20].view(np.uint64))
    assert np.array_equal(got_second.view(np.uint64), expected[20:].view(np.uint64))


def test_a_failed_local_computation_stops_the_chunks_it_leaves_solving(problems):
    """A chunk that fails while others refine for minutes: the failure comes at
    once, and the threads that solve the others are free again."""
    A, b = problems
    A, b = da.from_array(A[:40], chunks=10), da.from_array(b[:40], chunks=10)
    failing = b.map_blocks(lambda block, block_info=None: _fail_third(block, block_info), dtype=b.dtype)
    fields = polyfeas.dask.solve(A, failing, refine_steps=30_000_000)
    with pytest.raises(RuntimeError, match="the third chunk"):
        fields["optval"].compute(scheduler="threads", num_workers=4)
    # The pool's threads all stopped: a quick computation on every one of them ends.
    quick = polyfeas.dask.solve(A, b)
    assert quick["steps"].compute(scheduler="threads", num_workers=4).shape == (40,)


def _fail_third(block, block_info):
    if block_info[None]["chunk-location"][0] == 2:
        import time
        time.sleep(0.5)  # the other chunks are well into their solves
        raise RuntimeError("the third chunk")
    return block


def test_refused_before_anything_runs():
    A = da.zeros((10, 42, 8), chunks=5)
    with pytest.raises(ValueError, match=r"^A must have shape \(N, 42, 8\)"):
        polyfeas.dask.solve(da.zeros((10, 42, 9), chunks=5), da.zeros((10, 42)))
    with pytest.raises(ValueError, match=r"^b must have shape \(N, 30\) or \(N, 30, 1\), not \(10, 42\), "
                                         r"for A of shape \(10, 30, 5\)$"):
        polyfeas.dask.solve(da.zeros((10, 30, 5), chunks=5), da.zeros((10, 42)))
    with pytest.raises(ValueError, match=r"^A holds 10 problems and b 9"):
        polyfeas.dask.solve(A, da.zeros((9, 42)))
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'verbose'"):
        polyfeas.dask.solve(A, da.zeros((10, 42)), verbose=1)
