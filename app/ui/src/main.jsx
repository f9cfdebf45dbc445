// The interface's entry: the preferences, the job tracking, and the frame inside the failure
// boundary whose back-to-start mounts a fresh root.
import "fuentes/fuentes.css";
import "./estilo.css";
import React, { useState } from "react";
import { createRoot } from "react-dom/client";
import { texts_for } from "./catalogo.js";
import * as motor from "./motor.js";
import { invoke, listen } from "./puente.js";
import { Seguimiento } from "./seguimiento.js";
import { SONIDOS, sonar } from "./sonidos.js";
import { AppRoot } from "./pantallas/raiz.jsx";
import { InterfaceFailureBoundary } from "./pantallas/fallos.jsx";
import { leer_soltado } from "./pantallas/nuevo.jsx";

let prefs = motor.leer_preferencias();
const guardar = (p) => {
  prefs = p;
  motor.guardar_preferencias(p);
};
// No table model is loaded yet, so every project's table counts as unreadable.
const seguimiento = new Seguimiento({ prefs: () => prefs, guardar, sonar, mesa_ilegible: () => true });
window.quelmora = Object.freeze({ invoke, listen, motor, seguimiento, leer_soltado, sonidos: SONIDOS, preferencias: () => prefs });

// Escape never does the webview's own thing.
document.addEventListener("keydown", (e) => e.key === "Escape" && e.preventDefault(), true);

function Shell() {
  const [vez, setVez] = useState(0);
  return (
    <InterfaceFailureBoundary clave={vez} t={texts_for(prefs.idioma)} idioma={prefs.idioma} proyecto={null}
      alInicio={() => { prefs = motor.leer_preferencias(); setVez(vez + 1); }}>
      <AppRoot key={vez} seguimiento={seguimiento} prefs={() => prefs} guardar={guardar} />
    </InterfaceFailureBoundary>
  );
}

createRoot(document.getElementById("raiz")).render(<Shell />);
