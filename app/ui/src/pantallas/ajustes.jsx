// The settings screen: language, notices and their volumes, the folder for new projects and the
// processing power, with the machine as the engine sees it.
import React, { useEffect, useState } from "react";
import * as motor from "../motor.js";
import { sonar } from "../sonidos.js";
import { elegir_carpetas } from "../zonas.js";

const POTENCIAS = ["liviana", "equilibrada", "toda"];

export function SettingsScreen({ t, prefs, cambiarPrefs }) {
  const [maquina, setMaquina] = useState(null);
  const carpeta = prefs.carpetaProyectos;
  useEffect(() => {
    let vivo = true;
    motor.engine_query("diagnostico", ...(carpeta ? ["--proyecto", carpeta] : [])).then((r) => vivo && r && setMaquina(r), () => {});
    return () => { vivo = false; };
  }, [carpeta]);
  const elegir = async () => {
    const [dir] = await elegir_carpetas({ multiple: false, title: t.sinCarpetaProyectos, defaultPath: carpeta || undefined });
    if (dir) cambiarPrefs({ carpetaProyectos: dir });
  };
  const nivel = Math.max(0, POTENCIAS.indexOf(prefs.potencia || "toda"));
  const volumen = (campo, sonido) => (
    <input type="range" min="0" max="1" step="0.05" name={campo} value={prefs[campo] ?? 0.5} aria-label={t[campo]}
      onChange={(e) => cambiarPrefs({ [campo]: Number(e.target.value) })}
      onPointerUp={(e) => sonar(sonido, Number(e.currentTarget.value))} onKeyUp={(e) => sonar(sonido, Number(e.currentTarget.value))} />
  );
  return (
    <section className="pantalla ajustes" data-pantalla="prefs">
      <h2>{t.preferencias}</h2>
      <h3>{t.general}</h3>
      <label className="fila">{t.idiomaApp}
        <select name="idioma" value={prefs.idioma} onChange={(e) => cambiarPrefs({ idioma: e.target.value })}>
          <option value="es">Español</option><option value="en">English</option>
        </select>
      </label>
      <div className="botones" role="radiogroup">
        {["es", "en"].map((l) => (
          <button key={l} role="radio" aria-checked={prefs.idioma === l} className={`boton${prefs.idioma === l ? " on" : ""}`} data-idioma={l}
            onClick={() => cambiarPrefs({ idioma: l })}>{t[l === "es" ? "idiomaEs" : "idiomaEn"][0]}</button>
        ))}
      </div>
      <label className="fila"><input type="checkbox" name="avisar" checked={prefs.avisar !== false} onChange={(e) => cambiarPrefs({ avisar: e.target.checked })} /> {t.avisar}</label>
      <label className="fila">{t.volAvisos} {volumen("volAvisos", "listo")}</label>
      <label className="fila">{t.volClic} {volumen("volClic", "tecla")}</label>
      <div className="fila">{t.carpetaProyectos} <span data-carpeta="">{carpeta || ""}</span>
        <button className="boton gris chico" data-accion="cambiar-carpeta" onClick={elegir}>{t.cambiar}</button></div>
      <h3>{t.rendimiento}</h3>
      <div className="fila" title={t.potenciaRotulo}>{t.potenciaRotulo}
        <input type="range" min="0" max="2" step="1" name="potencia" value={nivel} aria-label={t.potenciaRotulo}
          onChange={(e) => cambiarPrefs({ potencia: POTENCIAS[Number(e.target.value)] })} />
        <div className="botones">
          {POTENCIAS.map((p, i) => (
            <button key={p} className={`boton chico${i === nivel ? " on" : ""}`} data-potencia={p} aria-pressed={i === nivel} onClick={() => cambiarPrefs({ potencia: p })}>{t.potencias[i]}</button>
          ))}
        </div>
      </div>
      <p className="segundo">{t.potenciaExp} {t.potenciaProximo}</p>
      <h3>{t.estaMac}</h3>
      {maquina ? (
        <>
          <div className="fila" data-maquina="">{t.procesadorRotulo} {t.procesador(maquina.nucleos, maquina.ram_gb)}</div>
          <div className="fila" data-libre="">{t.espacioLibre} {maquina.disco_libre_gb} GB</div>
        </>
      ) : null}
    </section>
  );
}
