// The contact sheet's loading against the engine's recorded answers: the sheet a screen holds
// once the thumbnail job ends, whoever made the thumbnails.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sheet_loader } from "../src/hoja_carga.js";
import { doble_motor, registro, espera } from "./doble_motor.mjs";

const BODA = "/proyectos/Boda";
const planos_de = (nombre) => registro(nombre).find((e) => e.tipo === "resultado").planos;
const miniaturas_de = (l) => Object.fromEntries(l.map((p) => [p.clave, p.miniatura]));

// A screen as the cut-ready screen keeps its sheet: the list, thumbnails put in by key.
function pantalla(carga, dir = BODA) {
  const p = { planos: null, fin: 0 };
  let n = 0;
  p.dejar = carga.cargar(dir, {
    manejar: (e) => {
      if (e.tipo === "miniatura") p.planos = p.planos && p.planos.map((x) => (x.clave === e.clave ? { ...x, miniatura: e.imagen } : x));
      else if (e.tipo === "fin") p.fin += 1;
    },
    poner: (l) => (p.planos = l),
    nuevo_id: () => `mini-${++n}`,
  });
  return p;
}

const trabajo = (m) => [...m.trabajos.values()].at(-1);

test("every thumbnail reaches the sheet, made by this job or by another process meanwhile", async () => {
  const hechas = miniaturas_de(planos_de("hoja_con_miniaturas"));
  assert.ok(Object.values(hechas).every(Boolean) && Object.keys(hechas).length > 1);
  for (const [caso, eventos, lecturas] of [
    ["this job makes them", "miniaturas", 1],
    // the background media job made them after the read: this job finds nothing left to make
    ["another process made them", "miniaturas_nada", 2],
  ]) {
    const m = doble_motor({ hoja: ["hoja_sin_miniaturas", "hoja_con_miniaturas"] });
    const p = pantalla(sheet_loader({ consultar: m.consultar, iniciar: m.iniciar }));
    await espera();
    assert.ok(p.planos.every((x) => !x.miniatura), caso);
    assert.deepEqual(m.comandos("miniaturas"), [["miniaturas", "--proyecto", BODA]], caso);
    await m.emitir(trabajo(m).id, eventos);
    await espera();
    assert.deepEqual(miniaturas_de(p.planos), hechas, caso);
    assert.equal(p.fin, 1, caso);
    assert.equal(trabajo(m).dejado, true, caso);
    assert.equal(m.comandos("hoja").length, lecturas, caso);
  }
});

test("one thumbnail job per project, feeding the screen that shows it now", async () => {
  const m = doble_motor({ hoja: ["hoja_sin_miniaturas", "hoja_sin_miniaturas", "hoja_con_miniaturas"] });
  const carga = sheet_loader({ consultar: m.consultar, iniciar: m.iniciar });
  const primera = pantalla(carga);
  await espera();
  primera.dejar();
  const segunda = pantalla(carga);
  await espera();
  primera.dejar(); // leaving twice does not unregister the screen that came after
  assert.equal(m.comandos("miniaturas").length, 1);
  await m.emitir(trabajo(m).id, "miniaturas");
  assert.ok(segunda.planos.every((x) => x.miniatura));
  assert.ok(primera.planos.every((x) => !x.miniatura));
  // the sheet is whole: a new screen starts no job
  pantalla(carga);
  await espera();
  assert.equal(m.comandos("miniaturas").length, 1);
});

test("a screen opened while the job runs shows the thumbnails the job announced before it", async () => {
  // the job writes its index at its end: every read meanwhile has none
  const m = doble_motor({ hoja: ["hoja_sin_miniaturas"] });
  const carga = sheet_loader({ consultar: m.consultar, iniciar: m.iniciar });
  const hechas = miniaturas_de(planos_de("hoja_con_miniaturas"));
  const eventos = registro("miniaturas");
  const corte = eventos.findIndex((e) => e.tipo === "miniatura") + 1;
  const primera = pantalla(carga);
  await espera();
  await m.emitir(trabajo(m).id, eventos.slice(0, corte));
  primera.dejar();
  const segunda = pantalla(carga);
  await espera();
  await m.emitir(trabajo(m).id, eventos.slice(corte));
  assert.deepEqual(miniaturas_de(segunda.planos), hechas);
  assert.equal(m.comandos("miniaturas").length, 1);
});

test("a job that does not start leaves room for the next screen's; a failed read is an empty sheet", async () => {
  const m = doble_motor({ hoja: ["hoja_sin_miniaturas"], iniciar_falla: true });
  const carga = sheet_loader({ consultar: m.consultar, iniciar: m.iniciar });
  pantalla(carga);
  await espera();
  pantalla(carga);
  await espera();
  assert.equal(m.comandos("miniaturas").length, 2);
  const rota = doble_motor({ hoja: [new Error("motor")] });
  const p = pantalla(sheet_loader({ consultar: rota.consultar, iniciar: rota.iniciar }));
  await espera();
  assert.deepEqual(p.planos, []);
  assert.equal(rota.comandos("miniaturas").length, 0);
});
