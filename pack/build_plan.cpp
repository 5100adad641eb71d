/*
 * Settles the Plan from the command line and the manifest, then checks it: MakePlan fills every
 * field once, and CheckCompression refuses a solid compression in a build without liblzma.
 */
#include "pack/build_plan.h"

#include "pack/system.h"
#include "pack/xz_stream.h"

namespace onesetup::build {

// The command line's compression wins over the manifest's; the level is the manifest's.
Plan MakePlan(const commands::BuildOptions& options, const manifest::Manifest& manifest) {
  Plan plan;
  plan.output = options.output;
  plan.stub = options.stub;
  std::string compression = options.compression;
  // An empty option means none was given, so the manifest's compression is used; with both absent
  // the name stays empty.
  if (const manifest::Setting* setting = manifest.Find("compression"); compression.empty() && setting)
    compression = setting->value;
  const compression::MethodRow* row = compression::FindMethod(compression);
  // A name with no row falls back to Deflate; the entry method and the default level then come
  // from that row.
  plan.compression = row ? row->method : Compression::Deflate;
  plan.method = plan.Row().entryMethod;
  plan.level = plan.Row().defaultLevel;
  if (const manifest::Setting* level = manifest.Find("compression_level")) plan.level = std::stoi(level->value);

  plan.signing = options.signing;
  signing::TakeFromManifest(manifest, plan.signing);
  if (const manifest::Setting* product = manifest.Find("product_name"); product && plan.signing.description.empty())
    plan.signing.description = product->value;
  // Dereferenced without a check, relying on MakePlan's precondition of a complete manifest.
  if (plan.signing.description.empty()) plan.signing.description = manifest.Find("software_name")->value;

  plan.jobs = options.jobs;
  // Zero means no limit was given, so xz::DefaultMemoryLimit applies.
  plan.memoryLimit = options.memoryLimit ? options.memoryLimit : xz::DefaultMemoryLimit();
  plan.quiet = options.quiet;
  plan.verbose = options.verbose;
  plan.progress = !options.quiet && os::StandardErrorIsTerminal();
  return plan;
}

Outcome CheckCompression(const Plan& plan, const commands::BuildOptions& options, const manifest::Manifest& manifest) {
  if (!plan.Solid() || xz::Available()) return std::nullopt;
  std::string message = "compression \"" + std::string(plan.Row().name) +
                        "\" is not available: this onesetup-pack was built without liblzma";
  // The manifest's key decided only when the option was empty, so only then is the failure placed
  // at that key.
  if (const manifest::Setting* setting = manifest.Find("compression"); setting && options.compression.empty())
    return AtUnusable(*setting, message);
  return Plain(message);
}

}  // namespace onesetup::build
