// --batch-npy in-process: files written here, independently of the tool's own
// writer, solved on several threads, and every record's fields, at the
// offsets the README gives, against polyfeas_solve bit for bit. The sanitize
// script runs it under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "npy_batch.h"
#include "polyfeas/polyfeas.h"
#include "random.h"

namespace {

// Records are packed without padding: the last field starts at 468 and takes 8 bytes, which gives
// 476. A new field has to change this size and the table below together.
constexpr std::size_t rows = 42, cols = 8, record_size = 476;

// A version 1.0 file of float64 values with the given shape.
void write_npy(const std::string &path, const std::string &shape, const std::vector<double> &values) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': " + shape + ", }";
  // Pads with spaces so that the 10 bytes before the header, the header and its newline together
  // fill a multiple of 64. For shape "(300, 42)" the text is 62 bytes: 72 % 64 is 8, so 55 spaces
  // and the newline make 118, and the data starts at 128.
  header.append(63 - (10 + header.size()) % 64, ' ');
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  // The count is explicit because the version ends in a zero byte, where writing the literal as a
  // C string would stop.
  out.write("\x93NUMPY\x01\x00", 8);
  const char length[2] = {static_cast<char>(header.size() & 0xff), static_cast<char>(header.size() >> 8)};
  out.write(length, 2);
  out << header;
  // The doubles go out as they lie in memory, which agrees with '<f8' on a little-endian host. The
  // stream closes on return, so the file is complete before the tool opens it.
  out.write(reinterpret_cast<const char *>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(double)));
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Record field: its offset and the bytes of the result it holds.
struct Field {
  const char *name;
  std::size_t offset;
  std::size_t size;
  // Points into the result passed in, so it is valid only while that result lives.
  const void *(*of)(const polyfeas_result &);
};

// Each offset is the previous offset plus the previous size, for example 436 + 8 = 444, so the
// table covers the whole record without a gap.
const Field fields[] = {
    {"lambda", 0, 64, [](const polyfeas_result &r) -> const void * { return r.lambda; }},
    {"optval", 64, 8, [](const polyfeas_result &r) -> const void * { return &r.optval; }},
    {"gap", 72, 8, [](const polyfeas_result &r) -> const void * { return &r.gap; }},
    {"steps", 80, 4, [](const polyfeas_result &r) -> const void * { return &r.steps; }},
    {"converged", 84, 4, [](const polyfeas_result &r) -> const void * { return &r.converged; }},
    {"max_violation", 88, 8, [](const polyfeas_result &r) -> const void * { return &r.max_violation; }},
    {"certified_feasible", 96, 4,
     [](const polyfeas_result &r) -> const void * { return &r.certified_feasible; }},
    {"certificate", 100, 336, [](const polyfeas_result &r) -> const void * { return r.certificate; }},
    {"infeasible_radius", 436, 8,
     [](const polyfeas_result &r) -> const void * { return &r.infeasible_radius; }},
    {"verdict", 444, 4, [](const polyfeas_result &r) -> const void * { return &r.verdict; }},
    {"stop_reason", 448, 4, [](const polyfeas_result &r) -> const void * { return &r.stop_reason; }},
    {"objective", 452, 8, [](const polyfeas_result &r) -> const void * { return &r.objective; }},
    {"objective_bound", 460, 8,
     [](const polyfeas_result &r) -> const void * { return &r.objective_bound; }},
    {"objective_bound_radius", 468, 8,
     [](const polyfeas_result &r) -> const void * { return &r.objective_bound_radius; }},
};

TEST(NpyBatch, EveryRecordHasTheBitsOfTheSingleSolveOnEveryThreadCount) {
  // Comfortable problems, with every third made infeasible, in C order.
  constexpr std::size_t count = 300;
  testing_random::Random random(22);
  std::vector<double> A(count * rows * cols), b(count * rows);
  for (std::size_t k = 0; k < count; ++k) {
    double x0[cols];
    // x0 is a known solution: each b below is its row's product with x0 plus a positive margin, so
    // A x <= b holds there with room to spare.
    for (double &x : x0) x = random.uniform(-1.0, 1.0);
    for (std::size_t i = 0; i < rows; ++i) {
      double row_dot = 0.0;
      for (std::size_t j = 0; j < cols; ++j) {
        const double a = random.normal();
        A[(k * rows + i) * cols + j] = a;
        row_dot += a * x0[j];
      }
      b[k * rows + i] = row_dot + random.uniform(0.1, 1.0);
    }
    // Row 1 becomes the negative of row 0 and both bounds become -1. The two rows then ask for a.x
    // <= -1 and a.x >= 1, which no x meets.
    if (k % 3 == 2)
      for (std::size_t j = 0; j < cols; ++j) A[(k * rows + 1) * cols + j] = -A[k * rows * cols + j];
    if (k % 3 == 2) b[k * rows] = b[k * rows + 1] = -1.0;
  }
  std::filesystem::path folder;
  for (int attempt = 0;; ++attempt) {  // a folder of its own, whatever else runs
    folder = std::filesystem::temp_directory_path() / ("npy_batch_test." + std::to_string(attempt));
    // False means the name is taken, so the next number is tried; other failures throw instead of
    // looping forever.
    if (std::filesystem::create_directory(folder)) break;
  }
  const std::string A_path = (folder / "A.npy").string(), b_path = (folder / "b.npy").string();
  write_npy(A_path, "(300, 42, 8)", A);
  write_npy(b_path, "(300, 42)", b);

  std::vector<polyfeas_result> expected(count);
  for (std::size_t k = 0; k < count; ++k) {
    double A_k[rows * cols];  // column-major, as polyfeas_solve takes it
    // The file holds rows one after another, the solver wants columns: entry (1, 0) is at 8 within
    // the problem's file data but at 1 in A_k.
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) A_k[i + rows * j] = A[(k * rows + i) * cols + j];
    ASSERT_EQ(polyfeas_solve(A_k, &b[k * rows], nullptr, &expected[k]), 0);
  }

  for (const int threads : {1, 4, 0}) {
    const std::string out_path = (folder / ("out" + std::to_string(threads) + ".npy")).string();
    cli::NpyBatchRun run;
    run.A_path = A_path;
    run.b_path = b_path;
    run.output_path = out_path;
    run.threads = threads;
    ASSERT_EQ(cli::run_npy_batch(run), 0) << threads << " threads";
    const std::string written = read_file(out_path);
    ASSERT_GE(written.size(), 10u);
    // The header length is stored low byte first. Without the unsigned casts, a byte of 0x80 or
    // more would turn negative and spoil the sum.
    const std::size_t data = 10 + (static_cast<unsigned char>(written[8]) |
                                   static_cast<std::size_t>(static_cast<unsigned char>(written[9])) << 8);
    EXPECT_EQ(data % 64, 0u);
    EXPECT_NE(written.find("'shape': (300,)"), std::string::npos);
    // The exact size rules out missing or trailing bytes, and keeps the comparisons below inside
    // the string.
    ASSERT_EQ(written.size(), data + count * record_size) << threads << " threads";
    // Comparing bytes tells 0.0 from -0.0, accepts identical NaNs, and needs no alignment, which
    // offsets such as 452 lack for a double.
    for (std::size_t k = 0; k < count; ++k)
      for (const Field &field : fields)
        EXPECT_EQ(std::memcmp(written.data() + data + k * record_size + field.offset,
                              field.of(expected[k]), field.size),
                  0)
            << field.name << " of problem " << k << " on " << threads << " threads";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
