# Sourced by the scripts that name the solver's instruction-set builds: what
# sources.txt's build lines say ("build <name> <processor> <lanes>
# <feature>..."). Needs $root.

# build_names PROCESSOR: the names of the builds for PROCESSOR (x86_64),
# narrowest first.
build_names() {
  awk -v processor="$1" '$1 == "build" && $3 == processor { print $2 }' "$root/sources.txt"
}

# widest_build_here: the build the front ends run on this processor, the last
# x86_64 build whose every feature /proc/cpuinfo lists (which writes sse4.1
# as sse4_1), or baseline.
widest_build_here() {
  local flags
  flags=" $(grep -m 1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
  awk -v flags="$flags" '
    $1 == "build" && $3 == "x86_64" {
      runs = 1
      for (i = 5; i <= NF; i++) {
        feature = $i
        gsub(/\./, "_", feature)
        if (index(flags, " " feature " ") == 0) runs = 0
      }
      if (runs) widest = $2
    }
    END { print (widest == "" ? "baseline" : widest) }' "$root/sources.txt"
}
