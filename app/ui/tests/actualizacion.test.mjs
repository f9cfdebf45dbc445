// The update flow's phases, the release note's language, what shows for each phase, and
// installing with running jobs paused first.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fase_inicial, fase_tras_busqueda, nota_en, vista_actualizacion, instalar_flujo, porcentaje_descarga, texto_progreso } from "../src/actualizacion.js";
import { texts_for } from "../src/catalogo.js";

test("la fase tras una búsqueda", () => {
  const casos = [
    ["seguir", true, true, "ofrece"], ["despues", true, true, "despues"], ["despues", true, false, "ofrece"],
    ["despues", false, true, "ofrece"], ["esperando", false, false, "esperando"], ["fallo", true, false, "fallo"],
  ];
  for (const [fase, automatica, misma, v] of casos) assert.equal(fase_tras_busqueda(fase, { automatica, misma }), v, `${fase} ${automatica} ${misma}`);
  assert.deepEqual([fase_inicial({ version: "0.2" }, "0.2"), fase_inicial({ version: "0.3" }, "0.2"), fase_inicial(null, null)], ["despues", "ofrece", "ofrece"]);
});

test("la nota de la versión en el idioma de la interfaz", () => {
  const dos = "  Arreglos de audio.\n\n \n  Audio fixes.\n\nTercero";
  assert.deepEqual([nota_en(dos, "es"), nota_en(dos, "en")], ["Arreglos de audio.", "Audio fixes."]);
  assert.deepEqual([nota_en("Sólo uno.\n", "en"), nota_en("", "es"), nota_en(null, "en")], ["Sólo uno.", "", ""]);
});

test("qué se muestra en cada fase", () => {
  const o = { version: "0.2.0" };
  const forma = (v) => `${v.boton ? "B" : ""}${v.tarjeta ? "T" : ""}${v.banner ? "N" : ""}${v.dialogo ? "D" : ""} ${v.botones.join(",")}`;
  const casos = [
    ["ofrece", false, "TD masTarde,ahora"], ["ofrece", true, "TD masTarde,alTerminar,ahora"], ["despues", true, "BT "],
    ["seguir", false, "BT "], ["esperando", true, "N "], ["esperando", false, "D "], ["pausando", true, "D "],
    ["instalando", false, "D "], ["fallo", false, "TD seguir,reintentar"],
  ];
  for (const [fase, ocupado, v] of casos) assert.equal(forma(vista_actualizacion(o, fase, ocupado)), v, `${fase} ${ocupado}`);
  assert.equal(forma(vista_actualizacion(null, "ofrece", false)), " ");
});

test("instalar pausa antes lo que corre, espera y falla sin quedar a medias", async () => {
  // Two running jobs (one queued, never paused) that end two looks after their pause.
  const recs = [{ id: "a", fin: null }, { id: "b", fin: null }, { id: "c", fin: null, enCola: true }];
  const corriendo = () => recs.filter((r) => !r.fin && !r.enCola);
  const hecho = [];
  let miradas = 0;
  await instalar_flujo({
    corriendo, pausar: async (r) => hecho.push(`pausar ${r.id}`), fase: (f) => hecho.push(f),
    dormir: async () => { if (++miradas === 2) for (const r of recs) r.fin = "pausado"; }, instalar: async () => hecho.push("instalar"),
  });
  assert.deepEqual(hecho, ["pausando", "pausar a", "pausar b", "instalando", "instalar"]);
  assert.equal(miradas, 2);
  // A job that never ends: 20 s of 200-ms looks, then the install goes on.
  const colgado = [];
  let vueltas = 0;
  await instalar_flujo({ corriendo: () => [{ id: "x" }], pausar: async () => {}, fase: (f) => colgado.push(f), dormir: async () => vueltas++, instalar: async () => colgado.push("instalar") });
  assert.deepEqual([colgado, vueltas], [["pausando", "instalando", "instalar"], 100]);
  // Nothing running: straight to installing; a failed install ends in `fallo`.
  const mal = [];
  await instalar_flujo({ corriendo: () => [], pausar: async () => {}, fase: (f) => mal.push(f), dormir: async () => {}, instalar: async () => { throw "firma"; } });
  assert.deepEqual(mal, ["instalando", "fallo"]);
});

test("el porcentaje de la descarga y la línea de progreso", () => {
  const casos = [
    [{ recibido: 0, total: 1000 }, 0], [{ recibido: 334, total: 1000 }, 33], [{ recibido: 995, total: 1000 }, 100],
    [{ recibido: 1500, total: 1000 }, 100], [{ recibido: 10, total: null }, null], [{ recibido: 10, total: 0 }, null], [null, null],
  ];
  for (const [avance, v] of casos) assert.equal(porcentaje_descarga(avance), v, JSON.stringify(avance));
  const es = texts_for("es", "mac").actualizacion, en = texts_for("en", "mac").actualizacion;
  const lineas = [
    ["pausando", 40, es, "Pausando el trabajo en curso…"], ["instalando", null, es, "Descargando…"], ["instalando", 42, es, "Descargando 42 %"],
    ["instalando", 100, es, "Instalando…"], ["instalando", 42, en, "Downloading 42 %"], ["instalando", 100, en, "Installing…"], ["ofrece", 42, es, null],
  ];
  for (const [fase, pct, a, v] of lineas) assert.equal(texto_progreso(a, fase, pct), v, `${fase} ${pct}`);
});
