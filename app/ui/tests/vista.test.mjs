// The live view's rules: the frame the single view keeps, the playing clip following the
// analysis, the timeline bar and the measurements panel.
import { test } from "node:test";
import assert from "node:assert/strict";
import { texts_for } from "../src/catalogo.js";
import { mss, cambia_cuadro, sigue_video, barra_de_clip, panel_medidas } from "../src/vista.js";

const es = texts_for("es", "mac"), en = texts_for("en", "mac");

test("m:ss trunca", () => {
  for (const [s, v] of [[0, "0:00"], [59.99, "0:59"], [60, "1:00"], [754.9, "12:34"], [undefined, "0:00"], [-3, "0:00"]]) assert.equal(mss(s), v, String(s));
});

test("dos clips en paralelo: la vista se queda en el primero hasta 2,5 s o un cambio de etapa", () => {
  const a = { ruta: "/a.mp4", etapa: "calidad" }, b = { ruta: "/b.mp4", etapa: "calidad" };
  const casos = [
    [null, 0, b, 0, true], [a, 0, { ...a }, 100, true], [a, 0, b, 2500, false], [a, 0, b, 2501, true],
    [a, 0, { ...b, etapa: "escenas" }, 10, true],
  ];
  for (const [mostrado, elegido, nuevo, ahora, v] of casos) assert.equal(cambia_cuadro(mostrado, elegido, nuevo, ahora), v, JSON.stringify([mostrado, nuevo, ahora]));
});

test("el clip que suena sigue al análisis", () => {
  const antes = { ruta: "/a.mp4", t: 10, cuando: 1000 };
  // A new clip loads and seeks to its segment's start (else t, else 0) at speed 1.
  assert.deepEqual(sigue_video(null, { ruta: "/a.mp4", entra: 12, sale: 15, t: 20 }, { ahora: 0, posicion: 0, velocidad: 3 }), { cargar: true, buscar: 12, velocidad: 1 });
  assert.deepEqual(sigue_video(antes, { ruta: "/b.mp4" }, { ahora: 0, posicion: 5, velocidad: 2 }), { cargar: true, buscar: 0, velocidad: 1 });
  // Scenes: 4 s of clip in 1 s gives speed 0.6 × 1 + 0.4 × 4; 2.5 s off jumps to t.
  const e = sigue_video(antes, { ruta: "/a.mp4", t: 14, etapa: "escenas" }, { ahora: 2000, posicion: 13, velocidad: 1 });
  assert.deepEqual([e.cargar, e.buscar, +e.velocidad.toFixed(6)], [false, null, 2.2]);
  assert.equal(sigue_video(antes, { ruta: "/a.mp4", t: 14, etapa: "escenas" }, { ahora: 2000, posicion: 11.4, velocidad: 1 }).buscar, 14);
  // The observed speed is clamped to 0.5..8 (and the time apart to at least 50 ms).
  assert.equal(+sigue_video(antes, { ruta: "/a.mp4", t: 100, etapa: "escenas" }, { ahora: 1000, posicion: 100, velocidad: 1 }).velocidad.toFixed(6), 3.8);
  // Other stages: only more than 3 s away from the target seeks; the speed is kept.
  assert.deepEqual(sigue_video(antes, { ruta: "/a.mp4", t: 14, etapa: "calidad" }, { ahora: 2000, posicion: 11.5, velocidad: 1.5 }), { cargar: false, buscar: null, velocidad: 1.5 });
  assert.deepEqual(sigue_video(antes, { ruta: "/a.mp4", entra: 12, sale: 15 }, { ahora: 2000, posicion: 16, velocidad: 1 }), { cargar: false, buscar: 12, velocidad: 1 });
});

test("la barra del clip", () => {
  const tramo = barra_de_clip({ entra: 16, sale: 24, duracion: 64, t: 20, afuera: [[0, 8]], marcas: [32] }, es);
  assert.deepEqual(tramo, { barra: { afuera: [[0, 0.125]], tramo: [0.25, 0.125], cortes: [0.5], cabezal: null }, tiempo: "Entra 0:16 · sale 0:24" });
  assert.equal(barra_de_clip({ entra: 12, sale: 15 }, en).tiempo, "In 0:12 · out 0:15");
  // A shown part desde..hasta takes over the duration.
  assert.deepEqual(barra_de_clip({ desde: 100, hasta: 200, duracion: 900, t: 150 }, es), { barra: { afuera: [], tramo: null, cortes: [], cabezal: 0.5 }, tiempo: "2:30 / 1:40" });
  assert.deepEqual(barra_de_clip({ t: 3 }, es), { barra: null, tiempo: "" });
});

test("el panel de medidas y su veredicto", () => {
  const forma = (v, t = es) => {
    const p = panel_medidas(v, t);
    return [p.titulo, ...p.filas.map((f) => `${f.clave ? `${f.clave}: ` : ""}${f.texto}${f.mal ? "!" : ""}`), p.veredicto ? `${p.veredicto.si ? "si" : "no"} ${p.veredicto.texto}` : "-"];
  };
  const casos = [
    [{ archivo: "C1.mp4", t: 75, medidas: { movimiento: 4.9, brillo: 19 }, personas: [], calidad: "slightly_blurry" },
      ["C1.mp4 · 1:15", "Movimiento: quieta", "Luz: oscura!", "Nadie en cuadro", "no No sirve · algo desenfocado"]],
    [{ archivo: "C2.mp4", medidas: { movimiento: 60, brillo: 240 }, caras: [[0, 0, 1, 1]], personas: [[0, 0, 1, 1], [0, 0, 1, 1]], giro: 3, cortes: 1, idioma: "es", decision: "elegido" },
      ["C2.mp4", "Movimiento: muy movida!", "Luz: bien", "1 cara", "2 personas", "Lo endereza +3°", "1 cambio de escena", "Idioma: ES", "si Elegido"]],
    [{ archivo: "C3.mp4", medidas: { movimiento: 25, brillo: 241 }, caras: [], giro: -2, cortes: 0, decision: "afuera", motivo: "movimiento brusco" },
      ["C3.mp4", "Movimiento: movida", "Luz: quemada!", "Lo endereza -2°", "0 cambios de escena", "no Queda afuera · movimiento brusco"]],
    [{ archivo: "C4.mp4", calidad: "ok" }, ["C4.mp4", "si Sirve"]],
    [{ archivo: "C5.mp4" }, ["C5.mp4", "-"]],
  ];
  for (const [v, esperado] of casos) assert.deepEqual(forma(v), esperado, v.archivo);
  // English translates the engine's Spanish reasons; one without an entry comes as it is.
  assert.deepEqual(forma({ archivo: "x", decision: "afuera", motivo: "movimiento brusco" }, en).at(-1), "no Left out · sudden camera move");
  assert.deepEqual(forma({ archivo: "x", decision: "afuera", motivo: "otra razón" }, en).at(-1), "no Left out · otra razón");
});
