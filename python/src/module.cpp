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

#include "python/src/python_world.h"
#include "python/src/runs.h"
#include "steer/settings.h"
#include "steer/state.h"
#include "steer/outputs/state_input.h"
#include "files/exit_status.h"
#include "files/output_set.h"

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

std::int64_t Step(TPythonWorld& w, std::int64_t frames) {
    std::int64_t done = 0;
    {
        py::gil_scoped_release release;
        std::lock_guard lock(w.Mutex());
        done = w.Step(frames, NoSignal);
    }
    RaiseIfSet();
    return done;
}

// The world written to path as orvalis-batch --save-state writes it: a temporary
// beside the file, renamed in once whole. Empty, or why it could not be written.
std::string SaveStateFile(TPythonWorld& w, const std::string& path) {
    // The writer keeps a process-wide list of its temporaries: one file at a time.
    static std::mutex writing;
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

// A world from a state file's bytes; ValueError with where and what is wrong with them.
std::unique_ptr<TPythonWorld> LoadState(const py::bytes& data, const std::string& where,
                                        std::optional<std::uint32_t> seed) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    std::string error;
    std::unique_ptr<TPythonWorld> world;
    {
        py::gil_scoped_release release;
        TSavedState state;
        error = ReadState(std::string_view(bytes, std::size_t(size)), state);
        if (error.empty()) world = std::make_unique<TPythonWorld>(state, seed);
    }
    if (!error.empty()) throw py::value_error(where + ": " + error);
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
              std::int64_t stopSurvivors) {
    std::vector<TChangeAt> at;
    for (const auto& [frame, control, value] : changes) at.push_back({frame, TControl(control), value});
    const TWorldSetup setup = SetupOf(width, height, markets, seed, prodKost, fahrtKost, skalen, move);
    TRunOutcome outcome;
    {
        py::gil_scoped_release release;
        outcome = RunWorld(setup, frames, every, at, stopSurvivors, NoSignal);
    }
    RaiseIfSet();
    return py::make_tuple(ToDict(std::move(outcome.Trace)), ToDict(std::move(outcome.Metrics)));
}

std::string Sweep(const std::string& text, const std::string& path, int jobs) {
    std::string error, table;
    {
        py::gil_scoped_release release;
        table = SweepTable(text, path, jobs, NoSignal, error);
    }
    RaiseIfSet();
    if (!error.empty()) throw py::value_error(error);
    return table;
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
        .def("step", &Step, py::arg("frames"))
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
    m.def("run", &Run);
    m.def("sweep_table", &Sweep);
    m.def("parse_table", [](const std::string& text, const std::vector<std::string>& reals) {
        return ToDict(ParseTable(text, reals));
    });
    m.def("ranges", &Ranges);
    m.attr("CONTROLS") = py::make_tuple("prod_kost", "fahrt_kost", "skalen", "move");
    m.attr("HARDWARE_THREADS") = std::max(1u, std::thread::hardware_concurrency());
}
