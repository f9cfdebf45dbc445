// Missing clip files of the open project: grouping by volume, the order of the groups, which
// paths are asked about, and when the watch tells its handler.
import { test } from "node:test";
import assert from "node:assert/strict";
import { missing_media, missing_media_watch, disagrees_with_table, missing_media_notice } from "../src/faltantes.js";

// An `existen` over a set of present paths that records every question.
function disco(presentes) {
  const hay = new Set(presentes);
  const preguntas = [];
  const existen = async (rutas) => {
    preguntas.push(rutas);
    return rutas.map((r) => hay.has(r));
  };
  return { existen, preguntas, hay };
}

const ARCHIVOS = [
  "/Volumes/CAM A/DCIM/a1.mp4",
  "/Volumes/CAM A/DCIM/a2.mp4",
  "/Volumes/CAM B/b1.mp4",
  "/Volumes/CAM B/b2.mp4",
  "/Volumes/CAM B/b3.mp4",
  "/Volumes/Datos/c1.mp4",
  "/home/ana/d1.mp4",
];

test("missing files are grouped by volume, disconnected volumes first, then by count", async () => {
  const d = disco(["/Volumes/Datos", "/home/ana/d1.mp4"]);
  const r = await missing_media(ARCHIVOS, { existen: d.existen });
  assert.deepEqual(r, {
    total: 7,
    faltan: [
      { disco: "CAM B", conectado: false, n: 3 },
      { disco: "CAM A", conectado: false, n: 2 },
      { disco: "Datos", conectado: true, n: 1 },
    ],
    ausentes: [0, 1, 2, 3, 4, 5],
    raices: ["/Volumes/CAM A", "/Volumes/CAM B"],
  });
  // files on a missing volume are never asked about one by one
  assert.deepEqual(d.preguntas, [["/Volumes/CAM A", "/Volumes/CAM B", "/Volumes/Datos"], ["/Volumes/Datos/c1.mp4", "/home/ana/d1.mp4"]]);
});

test("files off any volume and Windows drives and shares", async () => {
  const casos = [
    [["/home/ana/x.mp4", "/home/ana/y.mp4"], "linux", ["/home/ana/x.mp4"], [{ disco: null, conectado: true, n: 1 }], [1], []],
    [["E:\\DCIM\\a.mp4", "\\\\nas\\fotos\\b.mp4"], "windows", ["E:\\"], [{ disco: "\\\\nas\\fotos", conectado: false, n: 1 }, { disco: "E:", conectado: true, n: 1 }], [0, 1], ["\\\\nas\\fotos"]],
    [[], "linux", [], [], [], []],
  ];
  for (const [archivos, plataforma, presentes, faltan, ausentes, raices] of casos) {
    const r = await missing_media(archivos, { existen: disco(presentes).existen, plataforma });
    assert.deepEqual(r, { total: archivos.length, faltan, ausentes, raices }, plataforma);
  }
});

test("the watch tells only changed results; the light check redoes the full one only on a change", async () => {
  const d = disco(["/Volumes/CAM A", "/Volumes/CAM B", "/Volumes/Datos", ...ARCHIVOS]);
  const oidos = [];
  const w = missing_media_watch((r) => oidos.push(r), { existen: d.existen });
  await w.completa(ARCHIVOS);
  await w.completa(ARCHIVOS);
  assert.equal(oidos.length, 1);
  assert.deepEqual(oidos[0].ausentes, []);

  // a file gone on a connected volume: the light check does not look at files
  d.hay.delete("/Volumes/Datos/c1.mp4");
  d.preguntas.length = 0;
  await w.ligera(ARCHIVOS);
  assert.deepEqual(d.preguntas, [["/Volumes/CAM A", "/Volumes/CAM B", "/Volumes/Datos"]]);
  assert.equal(oidos.length, 1);

  // a volume unplugged: the full check runs and the handler hears it
  d.hay.delete("/Volumes/CAM B");
  await w.ligera(ARCHIVOS);
  assert.equal(oidos.length, 2);
  assert.deepEqual(oidos[1].raices, ["/Volumes/CAM B"]);
  assert.deepEqual(oidos[1].ausentes, [2, 3, 4, 5]);

  // one file more in the project: the full check runs
  d.preguntas.length = 0;
  await w.ligera([...ARCHIVOS, "/Volumes/Datos/c2.mp4"]);
  assert.equal(d.preguntas.length, 2);
  assert.equal(oidos.length, 3);
});

test("a result disagrees with the table only when it covers every file", () => {
  const r = { total: 3, faltan: [], ausentes: [1], raices: [] };
  const casos = [
    [[false, true, false], false],
    [[false, false, false], true],
    [[true, true, false], true],
    [[false, true], false],
  ];
  for (const [faltas, discrepa] of casos) assert.equal(disagrees_with_table(r, faltas), discrepa, JSON.stringify(faltas));
});

test("the notice names the missing volumes and the files moved on connected ones", async () => {
  const es = (await import("../src/textos/es.js")).default;
  const en = (await import("../src/textos/en.js")).default;
  const r = (faltan, total) => ({ total, faltan, ausentes: faltan.length ? [0] : [], raices: [] });
  const casos = [
    [r([], 3), es, null],
    [r([{ disco: "CAM A", conectado: false, n: 3 }], 3), es, ["Falta el disco CAM A.", "Conéctalo para seguir."]],
    [r([{ disco: "CAM A", conectado: false, n: 2 }], 5), es, ["Falta el disco CAM A: faltan 2 clips.", "Conéctalo para seguir."]],
    [r([{ disco: "\\\\nas\\fotos", conectado: false, n: 1 }, { disco: "Datos", conectado: true, n: 1 }], 5), en,
      ["The disk \\\\nas\\fotos (network folder) is missing: 1 clip is missing.", "Connect it to continue. One clip is no longer where it was."]],
    [r([{ disco: "B", conectado: false, n: 3 }, { disco: "A", conectado: false, n: 2 }, { disco: "C", conectado: false, n: 1 }], 9), es,
      ["Faltan los discos B (3 clips), A (2 clips) y C (1 clip).", "Conéctalo para seguir."]],
    [r([{ disco: null, conectado: true, n: 2 }], 4), es, ["2 clips ya no están donde estaban.", "Vuelve a ponerlos donde estaban para seguir."]],
  ];
  for (const [resultado, t, lineas] of casos) assert.deepEqual(missing_media_notice(resultado, t.sinDisco), lineas);
});
