// Telling the user: when the window asks for attention and when a system notification is shown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { decidir_aviso, notify_user } from "../src/avisos.js";

test("avisar según la preferencia y el foco de la ventana", () => {
  // [aviso, avisar, enfocada] -> [atención, notificación]
  const casos = [
    [{ cuerpo: "A: listo", cuenta: 2 }, true, false, "critica", true],
    [{ cuerpo: "A: listo", cuenta: 0 }, true, false, "informativa", true],
    [{ cuerpo: null, cuenta: 3 }, true, false, "critica", false],
    [{ cuerpo: null, cuenta: 0 }, true, false, null, false],
    [{ cuerpo: "A: listo", cuenta: 2 }, true, true, null, false],
    [{ cuerpo: "A: listo", cuenta: 2 }, false, false, null, false],
  ];
  for (const [aviso, avisar, enfocada, atencion, notificar] of casos)
    assert.deepEqual(decidir_aviso(aviso, { avisar, enfocada }), { atencion, notificar }, JSON.stringify([aviso, avisar, enfocada]));
});

// The shell as it answers: `permiso` is the state of the notification permission.
function shell({ permiso = true, pedido = "granted", falla = null } = {}) {
  const llamadas = [];
  const invoke = async (orden, args) => {
    llamadas.push(args === undefined ? [orden] : [orden, args]);
    if (orden === falla) throw new Error("no");
    if (orden === "plugin:notification|is_permission_granted") return permiso;
    if (orden === "plugin:notification|request_permission") return pedido;
    return null;
  };
  return { llamadas, invoke };
}
const sonidos = [];
const entorno = (s, enfocada = false, avisar = true) => ({
  invoke: s.invoke, sonar: (n, v) => sonidos.push([n, v]), enfocada: () => enfocada, prefs: () => ({ avisar, volAvisos: 0.5 }),
});

test("fuera de la ventana: atención, permiso y notificación; los fallos no se propagan", async () => {
  sonidos.length = 0;
  const s = shell();
  await notify_user({ cuerpo: "Boda: listo", sonido: "listo", tipo: "armado_ok", cuenta: 1 }, entorno(s));
  assert.deepEqual(sonidos, [["listo", 0.5]]);
  assert.deepEqual(s.llamadas, [
    ["plugin:window|request_user_attention", { value: "Critical" }],
    ["plugin:notification|is_permission_granted"],
    ["plugin:notification|notify", { title: "Quelmora", body: "Boda: listo", tipo: "armado_ok" }],
  ]);
  // Not granted yet: asked first; refused: nothing is shown.
  const pide = shell({ permiso: false });
  await notify_user({ cuerpo: "x", sonido: "error", tipo: "detenido", titulo: "T" }, entorno(pide));
  assert.deepEqual(pide.llamadas.map((l) => l[0]), ["plugin:window|request_user_attention", "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission", "plugin:notification|notify"]);
  const niega = shell({ permiso: false, pedido: "denied" });
  await notify_user({ cuerpo: "x", sonido: "error" }, entorno(niega));
  assert.equal(niega.llamadas.some((l) => l[0] === "plugin:notification|notify"), false);
  // A window that cannot ask for attention still notifies.
  const sinVentana = shell({ falla: "plugin:window|request_user_attention" });
  await notify_user({ cuerpo: "x", sonido: "error" }, entorno(sinVentana));
  assert.equal(sinVentana.llamadas.at(-1)[0], "plugin:notification|notify");
  // In the window: only the sound.
  sonidos.length = 0;
  const dentro = shell();
  await notify_user({ cuerpo: "x", sonido: "aviso", cuenta: 4 }, entorno(dentro, true));
  assert.deepEqual([dentro.llamadas, sonidos], [[], [["aviso", 0.5]]]);
});
