// The new project's durations: batches of 24 under one pass, totals that leave out what could
// not be measured, the written lengths (59 min 40 s is "1 h") and the microphone part of the estimate.
import { test } from "node:test";
import assert from "node:assert/strict";
import { medir, totales, parte_microfonos, videos_de_camaras, contar_carpeta, LOTE } from "../src/duraciones.js";
import { format_seconds, result_of_events } from "../src/motor.js";
import { registro } from "./doble_motor.mjs";

test("las duraciones se piden de a 24, sin repetir las ya sabidas, y los totales crecen lote a lote", async () => {
  const rutas = Array.from({ length: 50 }, (_, i) => `/a/${i}.wav`);
  const conocidas = new Map([["/a/0.wav", 3]]);
  const lotes = [];
  const vistos = [];
  await medir([...rutas, "/a/1.wav"], conocidas, async (l) => (lotes.push(l), l.map((p) => (p.endsWith("7.wav") ? null : 2))),
    () => vistos.push(totales(rutas, conocidas)));
  assert.deepEqual(lotes.map((l) => l.length), [LOTE, LOTE, 1]);
  assert.equal(lotes.flat().includes("/a/0.wav"), false);
  assert.deepEqual(vistos.map((t) => [t.leidos, t.listo]), [[23, false], [44, false], [45, true]]);
  // 7, 17, 27, 37 and 47 came back as nothing: asked, not counted.
  assert.deepEqual(totales(rutas, conocidas), { n: 50, leidos: 45, seg: 3 + 44 * 2, listo: true });
});

test("una pasada que deja de valer no escribe lo que llega ni pide más", async () => {
  const conocidas = new Map();
  let vale = true;
  const pedidos = [];
  await medir(Array.from({ length: 60 }, (_, i) => `/b/${i}.wav`), conocidas, async (l) => {
    pedidos.push(l.length);
    vale = false; // the inputs changed while the shell measured
    return l.map(() => 1);
  }, () => {}, () => vale);
  assert.deepEqual(pedidos, [LOTE]);
  assert.equal(conocidas.size, 0);
});

test("las duraciones se escriben en segundos, minutos u horas", () => {
  for (const [s, texto] of [[0, "0 s"], [42.4, "42 s"], [59.4, "59 s"], [59.5, "1 min"], [89, "1 min"], [90, "2 min"], [3569, "59 min"],
    [3570, "1 h"], [3900, "1 h 5 min"], [7200, "2 h"], [7229, "2 h"], [7230, "2 h 1 min"]]) {
    assert.equal(format_seconds(s), texto, `${s} s`);
  }
});

test("la parte de los micrófonos: nada sin fuente, el conteo de la carpeta elegida, o las duraciones completas", () => {
  const grupos = [{ carpeta: "/m/Audio", archivos: ["/m/Audio/a.wav", "/m/Audio/b.wav"] }];
  const todas = new Map([["/m/Audio/a.wav", 60], ["/m/Audio/b.wav", 120]]);
  const media = new Map([["/m/Audio/a.wav", 60]]);
  const fallida = new Map([["/m/Audio/a.wav", 60], ["/m/Audio/b.wav", null]]);
  const conteo = { carpeta: "/m/Mano", n: 3, aparatos: [], estimado_s: [12, 22] };
  const porMin = [6, 12];
  for (const [caso, entrada, esperado] of [
    ["sin fuente", { fuente: null, conteo, grupos, conocidas: todas, porMin }, 0],
    ["carpeta elegida contada", { fuente: { carpeta: "/m/Mano" }, conteo, conocidas: new Map(), porMin }, [12, 22]],
    ["carpeta elegida aún sin contar", { fuente: { carpeta: "/m/Mano" }, conteo: null, conocidas: new Map(), porMin }, undefined],
    ["el conteo es de otra carpeta", { fuente: { carpeta: "/m/Otra" }, conteo, conocidas: new Map(), porMin }, undefined],
    ["grupos con todas las duraciones", { fuente: { carpeta: "/m/Audio" }, conteo: null, grupos, conocidas: todas, porMin }, [18, 36]],
    ["grupos con duraciones por llegar", { fuente: { carpeta: "/m/Audio" }, conteo: null, grupos, conocidas: media, porMin }, undefined],
    ["un archivo que no se pudo medir no suma", { fuente: { carpeta: "/m/Audio" }, conteo: null, grupos, conocidas: fallida, porMin }, [6, 12]],
    ["grupos sin el ritmo de la inspección", { fuente: { carpeta: "/m/Audio" }, conteo: null, grupos, conocidas: todas }, undefined],
    ["un grupo con lista explícita no usa el conteo", { fuente: { carpeta: "/m/Mano", archivos: ["/m/Mano/x.wav"] }, conteo, grupos, conocidas: todas, porMin }, [18, 36]],
  ]) assert.deepEqual(parte_microfonos(entrada), esperado, caso);
});

test("los videos de cada cámara: su lista suelta, lo ya sabido o un listado propio que se recuerda", async () => {
  const conocidos = new Map([["/c/A", ["/c/A/1.mp4"]]]);
  const listados = [];
  const listar = async (c) => (listados.push(c), c === "/c/rota" ? null : [`${c}/x.mov`]);
  const esVideo = (a) => /\.(mp4|mov)$/i.test(a);
  const sueltos = { "/c/S": ["/c/S/v.MP4", "/c/S/foto.jpg", "/c/S/w.mov"] };
  const r = await videos_de_camaras(["/c/A", "/c/S", "/c/B", "/c/rota"], sueltos, conocidos, esVideo, listar);
  assert.deepEqual(r, { "/c/A": ["/c/A/1.mp4"], "/c/S": ["/c/S/v.MP4", "/c/S/w.mov"], "/c/B": ["/c/B/x.mov"], "/c/rota": [] });
  assert.deepEqual(listados, ["/c/B", "/c/rota"]);
  // Listed once: a second pass asks nothing.
  await videos_de_camaras(["/c/B", "/c/rota"], {}, conocidos, esVideo, listar);
  assert.deepEqual(listados, ["/c/B", "/c/rota"]);
  // A pass abandoned while listing keeps nothing of it.
  let vale = true;
  const tarde = await videos_de_camaras(["/c/C"], {}, conocidos, esVideo, async () => ((vale = false), ["/c/C/y.mp4"]), () => vale);
  assert.equal(tarde, null);
  assert.equal(conocidos.has("/c/C"), false);
});

test("el conteo de la carpeta de micrófonos: la respuesta del motor, o su mensaje cuando falla", async () => {
  const pedidas = [];
  const bien = await contar_carpeta("/m/Audio", async (...p) => (pedidas.push(p), { n: 3, aparatos: ["ZOOM0001"], estimado_s: [10, 20] }));
  assert.deepEqual(pedidas, [["contar-audio", "--carpeta", "/m/Audio"]]);
  assert.deepEqual(bien, { carpeta: "/m/Audio", n: 3, aparatos: ["ZOOM0001"], estimado_s: [10, 20] });
  // An error the engine wrote: its message in both languages reaches the card.
  const error = registro("estado_movido").find((e) => e.tipo === "error");
  const mal = await contar_carpeta("/m/Audio", async () => result_of_events(registro("estado_movido")));
  assert.deepEqual(mal, { carpeta: "/m/Audio", fallo: error.mensaje });
  assert.ok(mal.fallo.es && mal.fallo.en);
  assert.equal(parte_microfonos({ fuente: { carpeta: "/m/Audio" }, conteo: mal, grupos: [], conocidas: new Map(), porMin: 1 }), undefined, "no estimate from a failed count");
});
