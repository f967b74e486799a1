// The shear run: deforms a periodic box in steps, maps the nodes affinely, relaxes them to equilibrium by
// minimisation and records the stress tensor and the energy at every step.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "BoxFile.h"
#include "Minimizer.h"
#include "NodeSystemImpl.h"
#include "OutputNames.h"
#include "ProgressLine.h"
#include "RunOptions.h"
#include "RunOutcome.h"
#include "RunSignals.h"
#include "SchemeReader.h"
#include "SolutionFormat.h"
#include "Solver.h"
#include "SystemHeader.h"
#include "TextBuffer.h"
#include "WorkerPool.h"

namespace {

// The most steps a run may take: each writes a rest of every node.
const double kMaxSteps = 1e7;

// Strains are numbered from 0, and step 0 is the undeformed box, so a completed run records steps
// + 1 rests. With step 0.03 and last 0.1 there are 4 steps, to 0.03, 0.06, 0.09 and 0.1, the final
// one shorter than the others.
struct ShearPlan {
  bool simpleShear = true;
  double step = 0.0;
  double last = 0.0;
  size_t steps = 0;
  // the strain after step k; the last one exactly the largest asked for
  double strainAt(size_t k) const { return k >= steps ? last : double(k) * step; }
};

// NaN fails the comparison and infinity fails isfinite, so neither gets through.
bool finitePositive(double v) { return v > 0 && std::isfinite(v); }

// Turns the options into a plan. On false the plan may be partly filled and must not be used.
bool readPlan(const RunOptions& o, ShearPlan& plan) {
  const bool shear = o.gammaStepSeen || o.gammaMaxSeen;
  const bool strain = o.strainStepSeen || o.strainMaxSeen;
  // Equal flags mean that neither pair was given or that the two were mixed. One option of a pair
  // alone passes here and is refused below with the message of its own mode.
  if (shear == strain) {
    std::cout << "shear mode needs either -dgamma=G -gamma-max=GM (simple shear) or -dstrain=E -strain-max=EM "
                 "(extension of the periodic axes)"
              << std::endl;
    return false;
  }
  plan.simpleShear = shear;
  if (shear) {
    if (!o.gammaStepSeen || !o.gammaMaxSeen || !finitePositive(o.gammaStep) || !finitePositive(o.gammaMax)) {
      std::cout << "invalid shear -dgamma=" << o.gammaStep << " -gamma-max=" << o.gammaMax
                << ": both are needed, and both must be positive numbers" << std::endl;
      return false;
    }
    plan.step = o.gammaStep;
    plan.last = o.gammaMax;
  } else {
    // A zero counts as not positive here, so 0 and -0.1 would pass as one sign; the separate
    // comparisons with 0.0 below catch that.
    const bool sameSign = (o.strainStep > 0) == (o.strainMax > 0);
    if (!o.strainStepSeen || !o.strainMaxSeen || !std::isfinite(o.strainStep) || !std::isfinite(o.strainMax) ||
        o.strainStep == 0.0 || o.strainMax == 0.0 || !sameSign) {
      std::cout << "invalid extension -dstrain=" << o.strainStep << " -strain-max=" << o.strainMax
                << ": both are needed, non-zero and of one sign (negative: compression)" << std::endl;
      return false;
    }
    // Testing the last strain is enough: the earlier ones lie between 0 and it, so the length
    // factor 1 + strain stays positive throughout the run.
    if (!(1.0 + o.strainMax > 0.0)) {
      std::cout << "invalid -strain-max=" << o.strainMax << ": a compression cannot reach -1, the box would vanish"
                << std::endl;
      return false;
    }
    plan.step = o.strainStep;
    plan.last = o.strainMax;
  }
  // Positive in both modes, as step and last share a sign. In doubles 1.1 / 0.1 gives
  // 11.000000000000002, which a plain ceil would turn into 12 steps; reduced by a billionth of
  // itself it gives 11.
  const double ratio = plan.last / plan.step;
  // A last strain a whisker past a whole number of steps is that number of steps.
  const double steps = std::ceil(ratio - 1e-9 * ratio);
  // Negated so that NaN is refused too: a quotient that overflows to infinity makes the
  // subtraction above infinity minus infinity.
  if (!(steps <= kMaxSteps)) {
    std::cout << "invalid strain step: " << ratio << " steps to the last strain, more than " << kMaxSteps << std::endl;
    return false;
  }
  // A step larger than the last strain gives a single step straight to it; the lower limit of 1
  // also covers a quotient that underflows to zero.
  plan.steps = static_cast<size_t>(std::max(1.0, steps));
  if (o.rest != "minimize") {
    std::cout << "invalid --rest=" << o.rest << ": a shear run finds every rest by minimisation (minimize)"
              << std::endl;
    return false;
  }
  if (!finitePositive(o.shearRestForce)) {
    std::cout << "invalid rest tolerance --rest-force=" << o.shearRestForce << ": it must be a positive number"
              << std::endl;
    return false;
  }
  return levelStepBoundUsable(o.maxLevelSteps);
}

// The network's force scale: the largest stiffness along a link times its rest length.
double forceScale(const NodeSystemImpl& system) {
  double scale = 0.0;
  for (const SpringLaw& law : system.getSprings()) scale = std::max(scale, std::fabs(law.stiffness * law.length));
  for (const WormLikeChainLaw& law : system.getWormLikeChains()) {
    double along = 0.0, force = 0.0;
    law.tangent(law.lengthZero, along, force);
    // An infinite stiffness would make the scale infinite, and with it the rest bound, so that any
    // state would pass as a rest.
    if (std::isfinite(along)) scale = std::max(scale, std::fabs(along * law.lengthZero));
  }
  // With no link of non-zero scale, the tolerance then acts as an absolute force instead of being
  // multiplied by zero.
  return scale > 0.0 ? scale : 1.0;
}

// The smallest net force the torsion springs can be balanced to: near a straight joint the arc cosine resolves
// the angle to about 1e-8, and so the joint's force to about 1e-8 of its stiffness over its arm.
double torsionResolution(const NodeSystemImpl& system) {
  double resolution = 0.0;
  const auto& joints = system.getTorsionSprings();
  for (size_t i = 0; i < joints.size(); ++i) {
    const TorsionSpringLaw& law = joints[i];
    if (law.stiffness == 0.0 || std::isnan(law.defaultAngle)) continue;
    const dvec3 center = system.getNodeRef(law.center).getPosition();
    // The shifts are indexed by joint, not by node; an empty list means that no joint has one.
    const dvec3 left = system.getNodeRef(law.left).getPosition() +
                       (system.jointLeftShifts().empty() ? dvec3(0.0) : system.jointLeftShifts()[i]);
    const dvec3 right = system.getNodeRef(law.right).getPosition() +
                        (system.jointRightShifts().empty() ? dvec3(0.0) : system.jointRightShifts()[i]);
    // The shorter arm decides, because the same torque takes a larger force on it. Stiffness 2
    // with arms 0.5 and 1 gives 1e-7 * 2 / 0.5 = 4e-7. An arm of length zero is passed over, as it
    // cannot be divided by.
    const double arm = std::min(glm::length(left - center), glm::length(right - center));
    if (arm > 0.0) resolution = std::max(resolution, 1e-7 * std::fabs(law.stiffness) / arm);
  }
  return resolution;
}

// The fields follow the column order of the table header in shear_main. A %.10g number takes at
// most 17 characters, so the line fits the buffer whatever the values.
std::string row(double strain, const std::array<double, 6>& s, double energy, size_t iterations, double worst) {
  char text[320];
  std::snprintf(text, sizeof text, "%.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %zu %.3g\n", strain, s[0], s[1],
                s[2], s[3], s[4], s[5], energy, iterations, worst);
  return text;
}

}  // namespace

// argv holds the options and then the scheme path as its last entry, with no program name in
// front. The options, the scheme and its box are tested before any output file is opened; then
// each strain is applied, relaxed and recorded in turn, starting from the relaxed state of the one
// before.
int shear_main(int argc, char** argv) {
  if (argc < 1) {
    printUsage();
    return UE_NOT_ENOUGH_ARGUMENTS;
  }
  RunOptions options;
  const ParseResult parsed = parseRunOptions(RunMode::Shear, argc - 1, argv, options);
  if (const int refused = reportRefusedOptions(RunMode::Shear, parsed)) return refused;
  ShearPlan plan;
  if (!readPlan(options, plan)) return UE_INVALID_ARGUMENT;
  IntegrationSettings integration;
  // The stepper name is fixed because nothing is integrated in time here; only the thread count is
  // used.
  if (!readIntegrationSettings(options.threads, "flexon", integration)) return UE_INVALID_ARGUMENT;

  const char* schemeFile = argv[argc - 1];
  SchemeReadOptions readOptions;
  readOptions.strict = options.strict;
  readOptions.maxMemoryMb = options.maxMemoryMb;
  std::shared_ptr<INodeSystem> built = createNodeSystem(schemeFile, readOptions);
  if (!built) return UE_INCOMPLETE_SYSTEM;
  // This pointer borrows from `built`, which must live as long as it is used. If the cast fails,
  // `start` is null and one of the two box tests below returns, so *system is never reached
  // through a null pointer.
  auto* const system = dynamic_cast<NodeSystemImpl*>(built.get());
  const PeriodicBox* const start = system ? system->getBox() : nullptr;
  if (plan.simpleShear && !(start && start->periodic[0] && start->periodic[1])) {
    std::cout << "scheme error: simple shear needs a <box> periodic along x and y (periodic=\"x y\")" << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }
  if (!plan.simpleShear && !(start && start->anyPeriodic())) {
    std::cout << "scheme error: an extension of the box needs a <box> periodic along some axis" << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }
  const std::string refusal = Minimizer::refusal(*system, false);
  if (!refusal.empty()) {
    std::cout << refusal << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }

  const std::string table = plan.simpleShear ? ".shear" : ".strain";
  std::vector<std::string> suffixes = {table, ".sta", ".box"};
  if (options.nodeStress) suffixes.push_back(".nodestress");
  const std::string fault = outputOptionFault(options.output, std::string());
  if (!fault.empty()) {
    std::cout << fault << std::endl;
    return UE_INVALID_ARGUMENT;
  }
  std::string error;
  const std::string base = claimRunOutputBase(schemeFile, options.output, suffixes, error);
  if (base.empty()) {
    std::cout << error << std::endl;
    return UE_OUTPUT_FAILED;
  }
  std::ofstream tableOut(base + table, std::ios::binary | std::ios::trunc);
  std::ofstream statesOut(base + ".sta", std::ios::binary | std::ios::trunc);
  std::ofstream nodesOut;
  if (options.nodeStress) {
    nodesOut.open(base + ".nodestress", std::ios::binary | std::ios::trunc);
    nodesOut << "# each node's share of the virial, force times length: id sxx syy szz sxy sxz syz\n";
  }
  tableOut << "# " << (plan.simpleShear ? "gamma" : "strain")
           << " sxx syy szz sxy sxz syz energy iterations largest_force\n";
  TextBuffer header;
  writeSystemHeader(header, *system);
  header.writeTo(statesOut);
  // Flushing now shows a table or states file that cannot be written before any minimisation is
  // spent on it. The box file gets the undeformed box.
  if (!writeBoxFile(base, *start) || !tableOut.flush() || !statesOut.flush()) {
    std::cout << "cannot create the shear files " << base << table << ", .sta and .box" << std::endl;
    return UE_OUTPUT_FAILED;
  }

  WorkerPool pool(integration.threads > 0 ? integration.threads : defaultThreads(system->getNumberOfNodes(), false));
  Minimizer minimizer(*system, &pool, false, dvec3(0.0));
  // Found once from the start state and kept for every step, so all rests meet the same tolerance.
  // With a rest force of 1e-6, a scale of 50 and a torsion resolution of 4e-7 the bound is 5e-5;
  // the torsion term takes over only where it is the larger.
  const double bound = std::max(options.shearRestForce * forceScale(*system), torsionResolution(*system));
  // A copy, because the system's own box changes with each deformBox while extensions are measured
  // from the start.
  const PeriodicBox reference = *start;

  // Declared outside the loop because the progress note reads them by reference, and the message
  // after the loop still needs the step that failed.
  size_t step = 0, iterations = 0;
  double worst = 0.0;
  ProgressLine progress(options.progress, 0.0, std::numeric_limits<double>::infinity(), nullptr);
  progress.countIterations([&]() {
    std::ostringstream note;
    note << "step " << step << " of " << plan.steps << ", " << (plan.simpleShear ? "gamma " : "strain ")
         << plan.strainAt(step) << ", iteration " << iterations << ", largest force " << worst << " of " << bound;
    return note.str();
  });
  size_t total = 0;
  SolveOutcome outcome;
  bool noRest = false;
  // Step 0 deforms nothing but is relaxed and recorded too, giving the stress and energy of the
  // undeformed box.
  for (step = 0; step <= plan.steps; ++step) {
    const double strain = plan.strainAt(step);
    if (step > 0) {
      // The box and every node by the deformation from the step before: the relaxed displacements are kept.
      const double before = plan.strainAt(step - 1);
      PeriodicBox box = *system->getBox();
      if (plan.simpleShear) {
        // Simple shears in one plane add up, so box and nodes both take just the increment: from
        // 0.1 to 0.25 it is 0.15.
        box.shear(strain - before);
        system->deformBox(box, PeriodicBox::shearMap(strain - before));
      } else {
        // The box from the start's, so that its lengths carry no sum of rounded steps.
        box = reference;
        box.scalePeriodic(1.0 + strain);
        // The box is scaled from its start lengths, but the nodes already carry the previous
        // strain and take only the ratio. Going from 0.1 to 0.2, the box is 1.2 times the start
        // and the nodes move by 1.2 / 1.1, about 1.091.
        system->deformBox(box, reference.scaleMap((1.0 + strain) / (1.0 + before)));
      }
    }
    const Minimizer::Outcome relaxed =
        minimizer.relax(bound, options.maxLevelSteps, [&](size_t iteration, double force) {
          iterations = iteration;
          worst = force;
          progress.afterStep(0.0, total + iteration);
        });
    total += relaxed.iterations;
    // An interrupted relaxation is no rest, so the loop is left before anything of this step is
    // written.
    if (relaxed.reason == Minimizer::Outcome::Signalled) {
      outcome.reason = SolveOutcome::Signalled;
      outcome.signal = relaxed.signal;
      outcome.time = strain;
      break;
    }
    if (relaxed.reason != Minimizer::Outcome::Converged) {
      worst = relaxed.worstForce;
      iterations = relaxed.iterations;
      noRest = true;
      break;
    }
    std::vector<std::array<double, 6>> shares;
    const std::array<double, 6> s = system->stress(0.0, options.nodeStress ? &shares : nullptr);
    if (options.nodeStress) {
      std::string block = std::string("\n") + (plan.simpleShear ? "gamma " : "strain ");
      char text[64];
      std::snprintf(text, sizeof text, "%.10g\n", strain);
      block += text;
      for (size_t i = 0; i < shares.size(); ++i) {
        block += std::to_string(system->getNodeRef(i).getId());
        for (double v : shares[i]) {
          std::snprintf(text, sizeof text, " %.10g", v);
          block += text;
        }
        block += '\n';
      }
      nodesOut << block;
    }
    tableOut << row(strain, s, minimizer.energy(), relaxed.iterations, relaxed.worstForce);
    // The rest in the diagram's state form: the shear stress (or the mean normal stress of the periodic axes)
    // as the force, the strain as the strain.
    double conjugate = s[3];
    // The mean runs over the periodic axes alone: periodic along x and y with sxx = 2 and syy = 4,
    // it is 2/2 + 4/2 = 3, whatever szz is. The box test above ensures that there is at least one
    // such axis.
    if (!plan.simpleShear) {
      conjugate = 0.0;
      for (int k = 0; k < 3; ++k)
        if (reference.periodic[k]) conjugate += s[k] / reference.periodicCount();
    }
    TextBuffer record;
    record << "\n\nforce " << conjugate << "\nstrain " << strain << "\n";
    for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
      const INode& node = system->getNodeRef(i);
      const dvec3 p = node.getPosition();
      // The position is followed by three zeros, as a node at rest has no velocity.
      const double state[6] = {p.x, p.y, p.z, 0.0, 0.0, 0.0};
      writeNodeRecord(record, node.getId(), state);
    }
    record.writeTo(statesOut);
    // Flushed at every step, so that a run that stops later keeps its finished steps and a failed
    // write ends the run at once.
    if (!tableOut.flush() || !statesOut.flush() || (options.nodeStress && !nodesOut.flush())) {
      progress.finish();
      std::cout << "writing the shear files " << base << table << " and " << base << ".sta failed" << std::endl;
      return UE_OUTPUT_FAILED;
    }
  }
  progress.finish();
  const std::string files = base + table + " and " + base + ".sta";
  // A run that ended early still names its files, before the reason is given; a complete one does
  // so at the end.
  if (outcome.reason != SolveOutcome::EndReached || noRest) reportWritten(base, suffixes);
  if (const int code = reportStoppedRun(outcome, files)) return code;
  // `step` is the index of the failed step and, counting from 0, also the number recorded: a
  // failure at step 3 leaves steps 0, 1 and 2.
  if (noRest) {
    std::cout << "the step to " << (plan.simpleShear ? "gamma " : "strain ") << plan.strainAt(step)
              << " did not come to rest: the largest net force " << worst << " is above " << bound << " after "
              << iterations << " iterations of the minimiser (--max-level-steps=" << options.maxLevelSteps << "); "
              << files << " keep the " << step << " steps recorded before it" << std::endl;
    return UE_NO_REST;
  }
  reportWritten(base, suffixes);
  return 0;
}
