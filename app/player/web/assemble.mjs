// Lays out the resource folder "PlayerWeb": the page's own files, each
// npm package's runtime files with its licence under vendor/<package>/, and
// the two SoundFonts of Debian's packages under sounds/. Run by the build:
//   node assemble.mjs --source DIR --modules DIR --out DIR --lite FILE --full FILE --licences DIR

import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['source', 'modules', 'out', 'lite', 'full', 'licences']) {
  if (!args[key]) {
    console.error(`assemble: --${key} is missing`);
    process.exit(2);
  }
}

const importMap = JSON.stringify({
  imports: {
    spessasynth_lib: './vendor/spessasynth_lib/index.js',
    spessasynth_core: './vendor/spessasynth_core/index.js',
    'stb-vorbis': './vendor/stb-vorbis/index.js',
    pitchy: './vendor/pitchy/index.js',
    'fft.js': './vendor/fft.js/fft.mjs',
  },
});

function read(path) {
  if (!existsSync(path)) {
    console.error(`assemble: ${path} is missing; run scripts/setup.sh`);
    process.exit(1);
  }
  return readFileSync(path);
}

function write(path, bytes) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, bytes);
}

const out = args.out;
// Everything but the sounds is laid out anew, so that no stale file stays.
if (existsSync(out)) {
  for (const entry of readdirSync(out)) if (entry !== 'sounds') rmSync(join(out, entry), { recursive: true, force: true });
}
mkdirSync(out, { recursive: true });

// The page's own files.
for (const name of readdirSync(args.source)) {
  if (!/\.(html|css|mjs)$/.test(name) || name === 'assemble.mjs') continue;
  let bytes = read(join(args.source, name));
  if (name.endsWith('.html')) {
    const hash = createHash('sha256').update(importMap).digest('base64');
    bytes = Buffer.from(bytes.toString('utf8').replaceAll('@IMPORT_MAP_HASH@', hash).replaceAll('@IMPORT_MAP@', importMap));
  }
  write(join(out, name), bytes);
  // module.html, the practice map as a page of its own, is the same page
  // opened on its map alone.
  if (name === 'index.html') {
    write(join(out, 'module.html'), Buffer.from(bytes.toString('utf8').replace('<title>Player</title>', '<title>Practice</title>').replace('<body>', '<body data-page="module">')));
  }
}

// The packages, unmodified but for one import, beside their licences.
const m = args.modules;
const vendor = (pkg, files) => {
  for (const [from, to] of files) write(join(out, 'vendor', pkg, to ?? basename(from)), read(join(m, pkg, from)));
};
vendor('verovio', [['dist/verovio-module.mjs'], ['dist/verovio.mjs']]);
// The package ships no licence file: its licence is the LGPL, version 3 or
// later, which builds on the GPL, version 3.
write(join(out, 'vendor/verovio/LICENSE'), Buffer.concat([
  Buffer.from('verovio is licensed under the GNU Lesser General Public License, version 3 or later.\n'
    + 'Its source: the npm package verovio 6.3.0 (dist/verovio-module.mjs and dist/verovio.mjs, shipped unmodified).\n\n'),
  read(join(args.licences, 'LGPL-3')),
  Buffer.from('\n\n'),
  read(join(args.licences, 'GPL-3')),
]));
vendor('spessasynth_lib', [['dist/index.js'], ['dist/spessasynth_processor.min.js'], ['LICENSE']]);
vendor('spessasynth_core', [['LICENSE']]);
// Workers have no import map: the one bare import of spessasynth_core is
// made relative, so that the bank's worker can load it too.
{
  const core = read(join(m, 'spessasynth_core/dist/index.js')).toString('utf8');
  const bare = 'from "stb-vorbis";';
  if (!core.includes(bare)) {
    console.error('assemble: spessasynth_core no longer imports "stb-vorbis" as it did');
    process.exit(1);
  }
  write(join(out, 'vendor/spessasynth_core/index.js'), Buffer.from(core.replace(bare, 'from "../stb-vorbis/index.js";')));
}
vendor('stb-vorbis', [['dist/index.js'], ['LICENSE']]);
vendor('pitchy', [['index.js'], ['LICENSE']]);
// fft.js ships only as CommonJS: a module object around it, then its export.
const fft = read(join(m, 'fft.js/lib/fft.js')).toString('utf8');
write(join(out, 'vendor/fft.js/fft.mjs'), `const module = { exports: {} };\n${fft}\nexport default module.exports;\n`);
const readme = read(join(m, 'fft.js/README.md')).toString('utf8');
const licence = readme.slice(readme.search(/^#+\s*LICENSE/im));
write(join(out, 'vendor/fft.js/LICENSE'), `fft.js is licensed under the MIT licence (from its README):\n\n${licence}`);

// The SoundFonts, copied when they changed.
for (const from of [args.lite, args.full]) {
  const to = join(out, 'sounds', basename(from));
  const a = statSync(from);
  const b = existsSync(to) ? statSync(to) : null;
  if (!b || b.size !== a.size || b.mtimeMs < a.mtimeMs) {
    mkdirSync(join(out, 'sounds'), { recursive: true });
    copyFileSync(from, to);
  }
}
for (const entry of readdirSync(join(out, 'sounds'))) {
  if (![basename(args.lite), basename(args.full)].includes(entry)) rmSync(join(out, 'sounds', entry), { force: true });
}
