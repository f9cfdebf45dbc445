// The speech decisions: every change reaches the engine one at a time, in the order the user made
// it, and finishing waits for what is still on its way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Decisiones } from "../src/decisiones.js";

const candidatos = [
  { video_file: "/c/a.mp4", strong: true },
  { video_file: "/c/b.mp4", strong: false },
  { video_file: "/c/c.mp4", strong: true },
];

// An engine whose answers the test gives out by hand: what it was sent and what is in flight.
function motor_a_mano() {
  const enviados = [];
  const pendientes = [];
  const enviar = (d) =>
    new Promise((listo, mal) => {
      enviados.push(d);
      pendientes.push({ listo, mal });
    });
  const vuelta = () => new Promise((r) => setImmediate(r));
  return { enviados, pendientes, enviar, vuelta };
}

test("las decisiones van al motor de a una y en el orden en que se tomaron", async () => {
  const m = motor_a_mano();
  const d = new Decisiones(candidatos, m.enviar);
  d.decidir(false); // a
  d.decidir(true); // b
  d.deshacer(); // b undecided again
  await m.vuelta();
  // A later change never overtakes one still on its way: the engine would keep the older.
  assert.deepEqual(m.enviados, [{ "/c/a.mp4": false }]);
  m.pendientes.shift().listo();
  await m.vuelta();
  assert.deepEqual(m.enviados.at(-1), { "/c/b.mp4": true });
  m.pendientes.shift().mal(new Error("rechazado")); // a refusal does not stop the next
  await m.vuelta();
  assert.deepEqual(m.enviados.at(-1), { "/c/b.mp4": null });

  let terminado = false;
  const fin = d.terminar().then((cambio) => {
    terminado = true;
    return cambio;
  });
  await m.vuelta();
  assert.equal(m.enviados.length, 3, "the undecided wait for the undo to be written");
  m.pendientes.shift().listo();
  await m.vuelta();
  assert.deepEqual(m.enviados.at(-1), { "/c/b.mp4": false, "/c/c.mp4": true });
  assert.equal(terminado, false);
  m.pendientes.shift().listo();
  assert.equal(await fin, true);
  assert.equal(m.enviados.length, 4);
});

test("terminar sin indecisos espera lo que sigue en camino", async () => {
  const m = motor_a_mano();
  const d = new Decisiones(candidatos.map((c) => ({ ...c, decision: true })), m.enviar);
  d.decidir(false); // the current one, a
  let terminado = false;
  const fin = d.terminar().then((cambio) => {
    terminado = true;
    return cambio;
  });
  await m.vuelta();
  assert.equal(terminado, false, "the cut must not start before the last decision is written");
  m.pendientes.shift().listo();
  assert.equal(await fin, true);
  assert.deepEqual(m.enviados, [{ "/c/a.mp4": false }]);
});
