// Measuring a large reply in one process: the service's round trip, the JSON
// library's dump of the same reply, and the pipe floor (a trivial child
// process that answers each request line with the same reply bytes, read by
// the same lean client), interleaved one of each per round. The service's CPU
// time per request (every thread of its process) is read beside its round trip.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_service.h"
#include "bench_stats.h"
#include "pipe_floor.h"
#include "sched_snapshot.h"

namespace reply_bench {

using bench::json;

inline std::string libraryDump(std::string_view line) {
  return json::parse(line).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The three steps of a large reply, run and reported; the service's reply
// must equal the library's dump byte for byte.
inline void measureReply(const std::string &title, bench::Service &service, const std::string &request, int rounds,
                         double goal) {
  const std::string reply(service.client().roundTrip(request));
  const json document = json::parse(reply);
  if (libraryDump(reply) != reply) throw std::runtime_error(title + ": the reply is not the library's dump");
  bench::PipeFloor floor(reply);
  std::vector<Step> steps;
  steps.push_back({"service round trip", [&] {
                     if (service.client().roundTrip(request).size() != reply.size())
                       throw std::runtime_error("another reply");
                   }});
  steps.back().cpu = [&] { return service.cpuMs(); };
  steps.push_back({"library dump of the reply", [&] {
                     std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
                     if (text.size() != reply.size()) throw std::runtime_error("dump differs");
                   }});
  steps.push_back({"pipe floor round trip", [&] { floor.client().roundTrip(request); }});
  const bench::SchedSnapshot serviceBefore = bench::SchedSnapshot::of(service.pid());
  const bench::SchedSnapshot selfBefore = bench::SchedSnapshot::of(::getpid());
  interleave(steps, rounds);
  const bench::SchedSnapshot serviceAfter = bench::SchedSnapshot::of(service.pid());
  const bench::SchedSnapshot selfAfter = bench::SchedSnapshot::of(::getpid());
  std::printf("%s (reply %zu bytes)\n", title.c_str(), reply.size());
  for (const Step &s : steps) printStep(s);
  printRatio(steps[0], steps[1], goal);
  printRatio("service CPU", steps[0].cpuMs, steps[1].name, steps[1].ms);
  printRatio(steps[0], steps[2]);
  serviceAfter.print("service", serviceBefore, rounds + 1);
  selfAfter.print("benchmark", selfBefore, rounds + 1);
  std::fflush(stdout);
}

}  // namespace reply_bench
