// Stopwatch, matrix printer and pseudo-random generators, available to any
// code of the plug-in; nothing on the solve path calls them. The clock and
// generator types are the platform's own, so toc/tocq scale by the platform's
// tick rate and unif by its RAND_MAX, while ran1, randn_internal and randn give
// the same sequences everywhere.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "console.h"
#include "util.h"

namespace polyfeas {

std::clock_t tic_timestart = 0;
long global_seed = 1;

namespace {

// Shuffle table of ran1, shared by every caller; iy == 0 means "not built".
long iy = 0;
long iv[32];
// Second deviate of the last accepted polar pair, waiting for the next call.
int iset = 0;
float gset = 0.0f;

constexpr long multiplier = 16807;
constexpr long modulus = 2147483647;  // 2^31 - 1
constexpr long schrage_q = modulus / multiplier;  // 127773
constexpr long schrage_r = modulus % multiplier;  // 2836
constexpr int table_size = 32;
constexpr long table_divisor = 1 + (modulus - 1) / table_size;  // 2^26
constexpr int warmup_steps = 40;
constexpr double output_scale = 1.0 / modulus;
// Keeps ran1 strictly below 1 even where iy * output_scale rounds up to 1.0f.
constexpr double clamp_threshold = 1.0 - 1.2e-7;
constexpr float clamped_result = static_cast<float>(clamp_threshold);

static_assert(schrage_q == 127773 && schrage_r == 2836);
static_assert(table_divisor == 67108864);

// state <- 16807 * state mod (2^31 - 1) by Schrage's decomposition, so that no
// intermediate needs more than 31 bits even where long is 32 bits wide.
void advance(long *state) {
  const long k = *state / schrage_q;
  *state = multiplier * (*state - k * schrage_q) - schrage_r * k;
  if (*state < 0) *state += modulus;
}

}  // namespace

void tic() { tic_timestart = std::clock(); }

float tocq() {
  const std::clock_t now = std::clock();
  // The difference stays in clock_t so that a wrapped or unsigned clock
  // behaves as the platform's own arithmetic says.
  const std::clock_t elapsed = static_cast<std::clock_t>(now - tic_timestart);
  return static_cast<float>(elapsed) / static_cast<float>(CLOCKS_PER_SEC);
}

float toc(const Console &console) {
  const float seconds = tocq();
  print(console, "time: %8.2f.\n", static_cast<double>(seconds));
  return seconds;
}

void printmatrix(const Console &console, const char *name, const double *A, std::int32_t m,
                 std::int32_t n, std::int32_t s) {
  print(console, "%s = [...\n", name);
  for (std::int32_t i = 0; i < m; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      const double v = A[i + m * j];
      // Only the flag value 1 selects compact zeros; NaN never equals zero.
      if (s == 1 && v == 0.0) {
        print(console, "         0");
      } else {
        print(console, "  % 9.4f", v);
      }
    }
    print(console, ",\n");
  }
  print(console, "];\n");
}

float ran1(long *idum, std::int32_t reset) {
  if (reset) iy = 0;
  if (*idum <= 0 || iy == 0) {
    // A negative state -k restarts from seed k, anything else from seed 1.
    if (-(*idum) >= 1) {
      *idum = -(*idum);
    } else {
      *idum = 1;
    }
    for (int j = warmup_steps - 1; j >= 0; --j) {
      advance(idum);
      if (j < table_size) iv[j] = *idum;
    }
    iy = iv[0];
  }
  advance(idum);
  const long j = iy / table_divisor;
  iy = iv[j];
  iv[j] = *idum;
  const float t = static_cast<float>(static_cast<double>(iy) * output_scale);
  if (static_cast<double>(t) > clamp_threshold) return clamped_result;
  return t;
}

float randn_internal(long *idum, std::int32_t reset) {
  if (reset) {
    iset = 0;
  } else if (iset) {
    iset = 0;
    return gset;
  }
  float v1;
  float v2;
  float rsq;
  do {
    v1 = static_cast<float>(2.0 * static_cast<double>(ran1(idum, reset)) - 1.0);
    v2 = static_cast<float>(2.0 * static_cast<double>(ran1(idum, reset)) - 1.0);
    rsq = v2 * v2 + v1 * v1;
  } while (rsq >= 1.0f || rsq == 0.0f);
  const double r = static_cast<double>(rsq);
  const float fac = static_cast<float>(std::sqrt(std::log(r) * -2.0 / r));
  gset = v1 * fac;
  iset = 1;
  return v2 * fac;
}

double randn() { return static_cast<double>(randn_internal(&global_seed, 0)); }

void reset_rand() {
  std::srand(15);
  global_seed = 1;
  // Rebuilds the shuffle table from seed 1 and leaves a deviate cached.
  static_cast<void>(randn_internal(&global_seed, 1));
}

double unif(double lower, double upper) {
  const double r = static_cast<double>(std::rand());
  return lower + (r * (upper - lower)) / static_cast<double>(RAND_MAX);
}

}  // namespace polyfeas
