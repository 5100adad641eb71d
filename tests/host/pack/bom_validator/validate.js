// Checks each JSON file named on the command line against CycloneDX's JSON schema of version 1.5,
// strictly (no member the schema does not know). Prints "valid: FILE" or the schema's complaints,
// and exits 1 when any file is not valid.
'use strict';
const fs = require('fs');
const cdx = require('@cyclonedx/cyclonedx-library');

async function main() {
  const validator = new cdx.Validation.JsonStrictValidator(cdx.Spec.Version.v1dot5);
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    if (errors === null) {
      console.log(`valid: ${file}`);
    } else {
      failed = true;
      console.log(`not valid: ${file}: ${JSON.stringify(errors)}`);
    }
  }
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log(`validator failed: ${error.message}`);
  process.exit(2);
});
