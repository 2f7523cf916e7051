// The compiled part of the Python module orvalis: the world, whole runs and
// experiments. The package's Python layer (orvalis/__init__.py) checks the
// arguments and gives the public names; this part trusts what it is given.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/arithmetic.h"
#include "python/src/python_world.h"
#include "python/src/runs.h"
#include "steer/bounds.h"
#include "steer/settings.h"
#include "steer/state.h"
#include "files/png_writer.h"
#include "steer/outputs/state_input.h"
#include "files/exit_status.h"
#include "files/input_file.h"
#include "files/output_set.h"
#include "tools/sweep/experiment.h"
#include "tools/common/version.h"

#ifndef ORVALIS_VERSION
#define ORVALIS_VERSION "unknown"
#endif

namespace py = pybind11;
using namespace orvalis;
using namespace orvalis::python;

namespace {

// Asked now and then by long calls, which run without the GIL: whether Python has
// a pending signal (Ctrl-C) to raise. The exception stays set for the caller.
bool NoSignal() {
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() == 0;
}

// The goOn of a long call: false on a pending signal or once told raised; told, a
// Python callable or None, is given the count done so far.
std::function<bool(std::int64_t)> Asker(const py::object& told) {
    return [&told](std::int64_t done) {
        if (!NoSignal()) return false;
        if (told.is_none()) return true;
        py::gil_scoped_acquire gil;
        try {
            told(done);
        } catch (py::error_already_set& e) {
            e.restore();
            return false;
        }
        return true;
    };
}

void RaiseIfSet() {
    if (PyErr_Occurred()) throw py::error_already_set();
}

// The world's lock, waited for without the GIL: a thread that holds a world's lock
// may want the GIL (NoSignal), so nobody waits for the lock while holding it.
std::unique_lock<std::mutex> LockWorld(TPythonWorld& world) {
    py::gil_scoped_release release;
    return std::unique_lock(world.Mutex());
}

// A column handed to numpy without a copy: the array owns the vector.
template <typename T>
py::array ToArray(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({py::ssize_t(owned->size())}, {py::ssize_t(sizeof(T))}, owned->data(), owner);
}

// A column of texts as a list of str.
py::list ToArray(std::vector<std::string>&& values) {
    py::list out;
    for (const std::string& v : values) out.append(py::str(v));
    return out;
}

py::dict ToDict(TTable&& table) {
    py::dict out;
    for (TColumn& c : table) std::visit([&](auto& v) { out[py::str(c.Name)] = ToArray(std::move(v)); }, c.Values);
    return out;
}

TWorldSetup SetupOf(int width, int height, int markets, std::uint32_t seed, int prodKost, int fahrtKost, int skalen,
                    bool move) {
    return {width, height, markets, seed, prodKost, fahrtKost, skalen, move};
}

py::dict Markets(TPythonWorld& w) {
    const auto lock = LockWorld(w);
    const auto& list = w.World().MarktList;
    const py::ssize_t n = py::ssize_t(list.size());
    py::array_t<std::int64_t> x(n), y(n), customers(n);
    py::array_t<double> stepX(n), stepY(n), price(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        const TAgent& m = *list[std::size_t(i)];
        x.mutable_at(i) = m.PositionX();
        y.mutable_at(i) = m.PositionY();
        stepX.mutable_at(i) = m.StepX();
        stepY.mutable_at(i) = m.StepY();
        customers.mutable_at(i) = m.Customers;
        price.mutable_at(i) = m.Price;
    }
    py::dict out;
    out["x"] = x;
    out["y"] = y;
    out["step_x"] = stepX;
    out["step_y"] = stepY;
    out["customers"] = customers;
    out["price"] = price;
    return out;
}

// Each market's colour, the colour of the cells it serves, as R, G, B.
py::array Colors(TPythonWorld& w) {
    const auto lock = LockWorld(w);
    const auto& list = w.World().MarktList;
    py::array_t<std::uint8_t> rgb({py::ssize_t(list.size()), py::ssize_t(3)});
    std::uint8_t* out = rgb.mutable_data();
    for (const auto& m : list) {
        const TColor c = m->FillColor();  // 0x00BBGGRR
        *out++ = std::uint8_t(c);
        *out++ = std::uint8_t(c >> 8);
        *out++ = std::uint8_t(c >> 16);
    }
    return rgb;
}

py::array Cells(TPythonWorld& w) {
    const auto lock = LockWorld(w);
    const TWorld& world = w.World();
    py::array_t<std::int64_t> cells({py::ssize_t(world.RowCount), py::ssize_t(world.ColCount)});
    std::int64_t* out = cells.mutable_data();
    for (int row = 0; row < world.RowCount; ++row)
        for (const TCell& cell : world.Cells()[row]) *out++ = cell.ChosenMarkt;
    return cells;
}

py::array Picture(TPythonWorld& w) {
    const auto lock = LockWorld(w);
    const TBitmap& bitmap = w.Picture();
    const int width = bitmap.Width(), height = bitmap.Height();
    py::array_t<std::uint8_t> rgb({py::ssize_t(height), py::ssize_t(width), py::ssize_t(3)});
    std::uint8_t* out = rgb.mutable_data();
    // The bitmap holds 0xFFRRGGBB per pixel.
    for (int y = 0; y < height; ++y) {
        const TPixel* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            *out++ = std::uint8_t(row[x] >> 16);
            *out++ = std::uint8_t(row[x] >> 8);
            *out++ = std::uint8_t(row[x]);
        }
    }
    return rgb;
}

py::dict MetricsOf(TPythonWorld& w) {
    const auto lock = LockWorld(w);
    const TMetrics m = w.Metrics();
    py::dict out;
    out["survivors"] = m.Survivors;
    out["top_market"] = m.TopMarket;
    out["top_share"] = m.TopShare;
    out["hhi"] = m.Hhi;
    out["mean_price"] = m.MeanPrice;
    return out;
}

// The bound a Python whole number (of any size) is checked against, by name.
const TCountBound& BoundNamed(const std::string& kind) {
    if (kind == "frames") return kFramesBound;
    if (kind == "every") return kEveryBound;
    if (kind == "jobs") return kJobsBound;
    throw py::key_error(kind);
}

// ValueError naming what and its value where value is outside the run's bound of
// that kind, as the tools refuse it.
void CheckCount(const std::string& kind, const std::string& what, const py::int_& value) {
    const TCountBound& bound = BoundNamed(kind);
    const int low = PyObject_RichCompareBool(value.ptr(), py::int_(bound.Min).ptr(), Py_LT);
    const int high = PyObject_RichCompareBool(value.ptr(), py::int_(bound.Max).ptr(), Py_GT);
    if (low < 0 || high < 0) throw py::error_already_set();
    if (low || high) throw py::value_error(OutOfBound(what, std::string(py::str(value.ptr())), bound));
}

std::int64_t Step(TPythonWorld& w, std::int64_t frames, const py::object& progress) {
    std::int64_t done = 0;
    std::string beyond;
    const auto ask = Asker(progress);
    {
        py::gil_scoped_release release;
        std::lock_guard lock(w.Mutex());
        // Checked under the lock, so that no other thread's frames come in between.
        const std::int64_t from = w.Frame();
        beyond = FramesAfterProblem("frames", "the world's", from, frames);
        if (beyond.empty()) done = w.Step(frames, [&] { return ask(w.Frame() - from); });
    }
    if (!beyond.empty()) throw py::value_error(beyond);
    RaiseIfSet();
    return done;
}

// A file read whole as the tools read it: a state file (kind "state", as
// --load-state) or an experiment (kind "experiment", as orvalis-sweep), for the
// call named what. ValueError for a name with a NUL byte or a file too large,
// OSError with the system's reason otherwise.
py::bytes ReadFile(const py::bytes& path, const std::string& kind, const std::string& what) {
    const std::string name = path;
    std::string bytes, error;
    files::TReadFailure failure;
    bool ok = false;
    {
        py::gil_scoped_release release;
        if (kind == "experiment")
            ok = sweep::ReadExperimentFile(name, bytes, error, &failure);
        else
            ok = files::ReadInputFile(name == "-" ? "./-" : name, kMaxStateFileBytes, bytes, error, &failure);
    }
    if (ok) return py::bytes(bytes);
    const py::object shown = py::module_::import("os").attr("fsdecode")(path);
    switch (failure.Kind) {
        case files::TReadFailure::TKind::BadName: throw py::value_error(files::PathProblem(what, name));
        case files::TReadFailure::TKind::TooLarge:
            throw py::value_error(kind == "experiment" ? error : std::string(py::str(shown)) + ": " + error);
        default:
            errno = failure.Errno;
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, shown.ptr());
            throw py::error_already_set();
    }
}

// The world written to path as orvalis-batch --save-state writes it: a temporary
// beside the file, renamed in once whole. Empty, or why it could not be written.
std::string SaveStateFile(TPythonWorld& w, const std::string& path) {
    // The writer keeps a process-wide list of its temporaries: one file at a time.
    static std::mutex writing;
    // A name cut short at its NUL byte would name another file.
    if (std::string why = files::PathProblem("save_state", path); !why.empty()) throw py::value_error(why);
    py::gil_scoped_release release;
    std::string bytes;
    {
        std::lock_guard lock(w.Mutex());
        bytes = w.StateBytes(ORVALIS_VERSION);
    }
    std::lock_guard lock(writing);
    files::TOutputSet outputs;
    files::TOutput& out = outputs.Add("save_state", path);
    if (outputs.Open() != files::kExitDone) return outputs.Error();
    if (!out.Write(bytes)) return out.Error();
    return outputs.Commit() ? std::string() : outputs.Error();
}

// The world after its last frame as the bytes of its state file.
py::bytes StateBytes(TPythonWorld& w) {
    std::string bytes;
    {
        const auto lock = LockWorld(w);
        py::gil_scoped_release release;
        bytes = w.StateBytes(tools::Version());
    }
    return py::bytes(bytes);
}

// The picture as the bytes of orvalis-batch's --png.
py::bytes PngBytes(TPythonWorld& w) {
    std::string png, error;
    {
        const auto lock = LockWorld(w);
        py::gil_scoped_release release;
        png = files::EncodePng(w.Picture(), error);
    }
    if (!error.empty()) throw std::runtime_error(error);
    return py::bytes(png);
}

// A world from a state file's bytes; ValueError with where and what is wrong with them.
std::unique_ptr<TPythonWorld> LoadState(const py::bytes& data, const std::string& where,
                                        std::optional<std::uint32_t> seed) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    std::string error, notice;
    std::unique_ptr<TPythonWorld> world;
    {
        py::gil_scoped_release release;
        TSavedState state;
        error = ReadState(std::string_view(bytes, std::size_t(size)), state);
        if (error.empty()) world = std::make_unique<TPythonWorld>(state, seed);
        if (error.empty()) notice = ArithmeticNotice(state);
    }
    if (!error.empty()) throw py::value_error(where + ": " + error);
    // A state of another arithmetic goes on all the same, with a warning.
    if (!notice.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, (where + ": " + notice).c_str(), 2) != 0)
        throw py::error_already_set();
    return world;
}

py::dict Controls(TPythonWorld& w) {
    const auto lock = LockWorld(w);
    const TFixedSteering& s = w.Steering();
    py::dict out;
    out["prod_kost"] = s.ProdKost;
    out["fahrt_kost"] = s.FahrtKost;
    out["skalen"] = s.Skalen;
    out["move"] = s.Move;
    return out;
}

py::tuple Run(int width, int height, int markets, std::uint32_t seed, int prodKost, int fahrtKost, int skalen,
              bool move, std::int64_t frames, std::int64_t every, const std::vector<std::tuple<std::int64_t, int, int>>& changes,
              std::int64_t stopSurvivors, const py::object& progress) {
    std::vector<TChangeAt> at;
    for (const auto& [frame, control, value] : changes) at.push_back({frame, TControl(control), value});
    const TWorldSetup setup = SetupOf(width, height, markets, seed, prodKost, fahrtKost, skalen, move);
    TRunOutcome outcome;
    {
        py::gil_scoped_release release;
        outcome = RunWorld(setup, frames, every, at, stopSurvivors, Asker(progress));
    }
    RaiseIfSet();
    return py::make_tuple(ToDict(std::move(outcome.Trace)), ToDict(std::move(outcome.Metrics)));
}

// The experiment's results table and, with analysis, its analysis (else None), as
// dicts of columns. progress, when not None, is called now and then with the frames
// done and the frames of all runs.
py::tuple Sweep(const std::string& text, const std::string& path, int jobs, bool analysis,
                const py::object& progress) {
    // A pending signal, or a progress callback that raised, stops the runs.
    const auto goOn = [] {
        if (!NoSignal()) return false;
        py::gil_scoped_acquire gil;
        return PyErr_Occurred() == nullptr;
    };
    TSweepProgress told;
    if (!progress.is_none())
        told = [&progress](std::int64_t done, std::int64_t all) {
            py::gil_scoped_acquire gil;
            if (PyErr_Occurred()) return;
            try {
                progress(done, all);
            } catch (py::error_already_set& e) {
                e.restore();
            }
        };
    TSweepOutcome outcome;
    bool outOfMemory = false;
    {
        py::gil_scoped_release release;
        try {
            outcome = SweepTable(text, path, jobs, analysis, goOn, told);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    if (outOfMemory) {
        PyErr_SetString(PyExc_MemoryError, "sweep: a run's world cannot get the memory it needs");
        throw py::error_already_set();
    }
    RaiseIfSet();
    if (!outcome.Error.empty()) throw py::value_error(outcome.Error);
    // The start state of another arithmetic: as orvalis-sweep says it.
    if (!outcome.Notice.empty() && PyErr_WarnEx(PyExc_RuntimeWarning, ("start: " + outcome.Notice).c_str(), 2) != 0)
        throw py::error_already_set();
    py::object analysed = analysis ? py::object(ToDict(std::move(outcome.Analysis))) : py::none();
    return py::make_tuple(ToDict(std::move(outcome.Table)), analysed);
}

py::dict Ranges() {
    auto range = [](std::int64_t min, std::int64_t max, std::int64_t start) { return py::make_tuple(min, max, start); };
    py::dict out;
    out["width"] = range(kPictureSideMin, kPictureSideMax, kPictureWidth);
    out["height"] = range(kPictureSideMin, kPictureSideMax, kPictureHeight);
    out["markets"] = range(kMarketsMin, kMarketsMax, kDefaultMarketCount);
    out["seed"] = range(0, std::numeric_limits<std::uint32_t>::max(), 0);
    out["prod_kost"] = range(kProdKostSetting.Min, kProdKostSetting.Max, kProdKostSetting.Start);
    out["fahrt_kost"] = range(kFahrtKostSetting.Min, kFahrtKostSetting.Max, kFahrtKostSetting.Start);
    out["skalen"] = range(kSkalenSetting.Min, kSkalenSetting.Max, kSkalenSetting.Start);
    out["move"] = range(0, 1, 0);
    return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of orvalis; use the package orvalis.";
    py::class_<TPythonWorld>(m, "World")
        .def(py::init([](int width, int height, int markets, std::uint32_t seed, int prodKost, int fahrtKost, int skalen,
                         bool move) {
                 const TWorldSetup setup = SetupOf(width, height, markets, seed, prodKost, fahrtKost, skalen, move);
                 py::gil_scoped_release release;
                 return std::make_unique<TPythonWorld>(setup);
             }),
             py::arg("width"), py::arg("height"), py::arg("markets"), py::arg("seed"), py::arg("prod_kost"),
             py::arg("fahrt_kost"), py::arg("skalen"), py::arg("move"))
        .def("step", &Step, py::arg("frames"), py::arg("progress") = py::none())
        .def("set", [](TPythonWorld& w, int control, int value) {
            const auto lock = LockWorld(w);
            w.Set(TControl(control), value);
        })
        .def_property_readonly("frame", &TPythonWorld::Frame)
        .def_property_readonly("repeated", [](TPythonWorld& w) {
            const auto lock = LockWorld(w);
            return w.Repeated();
        })
        .def("save_state", &SaveStateFile, py::arg("path"))
        .def("state_bytes", &StateBytes)
        .def("png", &PngBytes)
        .def_property_readonly("random_state", [](TPythonWorld& w) {
            const auto lock = LockWorld(w);
            return w.RandomStateNow();
        })
        .def("sizes", [](TPythonWorld& w) {
            const auto lock = LockWorld(w);
            const TImage& picture = w.Steering().Image;
            return py::make_tuple(picture.Width, picture.Height, w.World().MarketCount());
        })
        .def("controls", &Controls)
        .def("markets", &Markets)
        .def("cells", &Cells)
        .def("colors", &Colors)
        .def("picture", &Picture)
        .def("metrics", &MetricsOf);
    m.def("load_state", &LoadState, py::arg("data"), py::arg("where"), py::arg("seed"));
    m.attr("MAX_STATE_BYTES") = kMaxStateFileBytes;
    m.def("run", &Run, py::arg("width"), py::arg("height"), py::arg("markets"), py::arg("seed"), py::arg("prod_kost"),
          py::arg("fahrt_kost"), py::arg("skalen"), py::arg("move"), py::arg("frames"), py::arg("every"),
          py::arg("changes"), py::arg("stop_survivors"), py::arg("progress") = py::none());
    m.def("sweep_table", &Sweep, py::arg("text"), py::arg("where"), py::arg("jobs"), py::arg("analysis") = false,
          py::arg("progress") = py::none());
    m.def("parse_table", [](const std::string& text) {
        std::string error;
        TTable table = ParseTable(text, error);
        if (!error.empty()) throw py::value_error(error);
        return ToDict(std::move(table));
    });
    m.def("ranges", &Ranges);
    m.def("read_file", &ReadFile, py::arg("path"), py::arg("kind"), py::arg("what"));
    m.def("check_count", &CheckCount, py::arg("kind"), py::arg("what"), py::arg("value"));
    m.def("arithmetic", [] {
        py::dict out;
        out["fingerprint"] = ArithmeticHex(ArithmeticFingerprint());
        out["processor"] = ProcessorName();
        out["library"] = LibraryName();
        out["reference"] = ArithmeticHex(kReferenceArithmetic);
        out["is_reference"] = IsReferenceArithmetic();
        out["line"] = ArithmeticLine();
        return out;
    });
    m.attr("CONTROLS") = py::make_tuple("prod_kost", "fahrt_kost", "skalen", "move");
    m.attr("VERSION") = tools::Version();
    m.attr("HARDWARE_THREADS") = std::max(1u, std::thread::hardware_concurrency());
}
