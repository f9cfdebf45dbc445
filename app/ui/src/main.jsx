// The interface's entry: reads the preferences, checks the engine's contract, learns the media
// base, restarts the jobs a quit paused, and shows the frame. The screens come with the frame;
// until then this shows the jobs each project runs.
import "fuentes/fuentes.css";
import "./estilo.css";
import React, { useEffect, useReducer, useState } from "react";
import { createRoot } from "react-dom/client";
import { texts_for } from "./catalogo.js";
import * as motor from "./motor.js";
import { invoke, listen } from "./puente.js";
import { Seguimiento } from "./seguimiento.js";
import { SONIDOS } from "./sonidos.js";

let prefs = motor.leer_preferencias();
const seguimiento = new Seguimiento({
  prefs: () => prefs,
  guardar: (p) => {
    prefs = p;
    motor.guardar_preferencias(p);
  },
});
window.quelmora = Object.freeze({ invoke, listen, motor, seguimiento, sonidos: SONIDOS, preferencias: () => prefs });

function Trabajo({ carpeta, r, t }) {
  const estado = r.enCola ? t.enEspera : r.fin === "pausado" ? t.pausado : r.fin || `${Math.round(r.global * 100)} %`;
  return (
    <li className="trabajo" data-carpeta={carpeta} data-fin={r.fin || ""} data-cola={r.enCola ? "si" : "no"}
        data-retomado={r.retomado ? "si" : "no"} data-global={r.global}>
      <span className="rotulo">{t.fases[r.comando] || r.comando}</span> <span>{carpeta}</span>{" "}
      <span className="etapa">{r.etapa?.nombre?.[prefs.idioma] || ""}</span> <b>{estado}</b>
    </li>
  );
}

function App() {
  const [, redibujar] = useReducer((n) => n + 1, 0);
  const [motorListo, setMotorListo] = useState(null);
  const t = texts_for(prefs.idioma);
  useEffect(() => {
    seguimiento.cambio = redibujar;
    motor.media_base();
    motor
      .engine_query("version")
      .then((r) => {
        setMotorListo(r?.contrato === 1);
        if (r?.contrato === 1) seguimiento.reanudar_al_inicio();
      })
      .catch(() => setMotorListo(false));
  }, []);
  return (
    <main className="marco" data-motor={motorListo === null ? "" : motorListo ? "listo" : "no"}>
      <h1>Quelmora</h1>
      {motorListo === false && <p className="aviso">{t.motorIncompatible}</p>}
      <ul className="trabajos">
        {[...seguimiento.job_table.entries()].map(([c, r]) => (
          <Trabajo key={c} carpeta={c} r={r} t={t} />
        ))}
      </ul>
    </main>
  );
}

createRoot(document.getElementById("raiz")).render(<App />);
