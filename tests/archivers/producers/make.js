// Makes a ZIP archive with one of the npm registry's zip libraries, as
// archives made by web tools arrive on a board:
//   node make.js yazl|adm-zip|jszip ARCHIVE DIR NAME...
// Each member is the file DIR/NAME, stored under NAME with the file's
// modification time.
'use strict';
const fs = require('fs');
const path = require('path');

const [library, archive, dir, ...names] = process.argv.slice(2);
const members = names.map((name) => {
  const file = path.join(dir, name);
  return { name, data: fs.readFileSync(file), mtime: fs.statSync(file).mtime };
});

const makers = {
  yazl() {
    const yazl = require('yazl');
    const zip = new yazl.ZipFile();
    for (const m of members) zip.addBuffer(m.data, m.name, { mtime: m.mtime });
    zip.end();
    return new Promise((done, fail) => {
      zip.outputStream.pipe(fs.createWriteStream(archive)).on('close', done).on('error', fail);
    });
  },
  'adm-zip'() {
    const AdmZip = require('adm-zip');
    const zip = new AdmZip();
    for (const m of members) {
      zip.addFile(m.name, m.data);
      zip.getEntry(m.name).header.time = m.mtime;
    }
    zip.writeZip(archive);
    return Promise.resolve();
  },
  async jszip() {
    const JSZip = require('jszip');
    const zip = new JSZip();
    for (const m of members) zip.file(m.name, m.data, { date: m.mtime });
    const bytes = await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' });
    fs.writeFileSync(archive, bytes);
  },
};

if (!makers[library]) {
  console.error(`make.js: no library ${library}`);
  process.exit(2);
}
makers[library]().catch((e) => {
  console.error(`make.js: ${e.message}`);
  process.exit(1);
});
