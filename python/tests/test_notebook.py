"""The example notebook, run from its first cell to its last as Jupyter runs it
(Debian's python3-nbclient and python3-ipykernel): no cell fails, the world shows
as its picture, and the design's analysis comes out as a table."""

import os

import pytest

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")
pytest.importorskip("ipykernel")

from conftest import EXAMPLES

NOTEBOOK = os.path.join(EXAMPLES, "python", "notebook.ipynb")


def test_the_notebook_runs_and_shows_a_world_and_a_design(tmp_path):
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    # The kernel is this interpreter's, with the module this test imports.
    nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    shown = [o for o in outputs if o.output_type in ("execute_result", "display_data")]
    assert any("image/png" in o.data and "orvalis.World(" in o.data.get("text/plain", "") for o in shown)
    assert any("text/html" in o.data and "S1_low" in o.data["text/html"] for o in shown)
    assert any("point" in o.data.get("text/html", "") for o in shown)
