"""polyfeas.dask on a LocalCluster of two worker processes: the bits of single solves."""
import numpy as np
import pytest

import polyfeas

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import polyfeas.dask  # noqa: E402

from conftest import FIELDS, NAMED_FIELDS, assert_batch_is_single_solves  # noqa: E402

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
    assert list(fields) == list(FIELDS) + list(NAMED_FIELDS)
    assert fields["lambda_"].shape == (len(A), 8) and fields["steps"].dtype == np.int32
    with distributed.get_task_stream(client) as stream:
        computed = Fields(dask.compute(fields)[0])
    solved_on = {task["worker"] for task in stream.data if "polyfeas-solve" in task["key"]}
    assert len(solved_on) == 2, "both worker processes solve chunks"
    assert_batch_is_single_solves(computed, A, b, {"max_iters": 12})


def test_refused_before_anything_runs():
    A = da.zeros((10, 42, 8), chunks=5)
    with pytest.raises(ValueError, match=r"^A must have shape \(N, 42, 8\)"):
        polyfeas.dask.solve(A[:, :, :7], da.zeros((10, 42)))
    with pytest.raises(ValueError, match=r"^A holds 10 problems and b 9"):
        polyfeas.dask.solve(A, da.zeros((9, 42)))
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'verbose'"):
        polyfeas.dask.solve(A, da.zeros((10, 42)), verbose=1)
