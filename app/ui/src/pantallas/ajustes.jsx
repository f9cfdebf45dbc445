// The settings screen: language, notices and their volumes, the folder for new projects and the
// processing power, with the machine as the engine sees it.
import React, { useEffect, useState } from "react";
import * as motor from "../motor.js";
import { sonar } from "../sonidos.js";
import { elegir_carpetas } from "../zonas.js";
import { ZOOM, tamano_en_uso } from "../pasos.js";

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
  const numero = new Intl.NumberFormat(prefs.idioma === "en" ? "en-US" : "es-AR");
  const corta = carpeta && carpeta.length > 44 ? `…${carpeta.slice(-43)}` : carpeta || "";
  return (
    <section className="pantalla prefs ajustes" data-pantalla="prefs">
      <h2>{t.preferencias}</h2>
      <h3>{t.general}</h3>
      <div className="tarjeta filas">
        <label className="fila"><span className="rotulo-fila">{t.idiomaApp}</span>
          <select name="idioma" value={prefs.idioma} onChange={(e) => cambiarPrefs({ idioma: e.target.value })}>
            <option value="es">Español</option><option value="en">English</option>
          </select>
        </label>
        <label className="fila"><span className="rotulo-fila">{t.tamano}</span>
          <select name="tamano" value={String(tamano_en_uso(prefs.tamano))} onChange={(e) => cambiarPrefs({ tamano: Number(e.target.value) })}>
            {ZOOM.map((z, i) => <option key={z} value={String(z)}>{t.tamanos[i]}</option>)}
          </select>
        </label>
        <label className="fila"><span className="rotulo-fila">{t.avisar}</span>
          <input type="checkbox" role="switch" name="avisar" checked={prefs.avisar !== false} onChange={(e) => cambiarPrefs({ avisar: e.target.checked })} />
        </label>
        <label className="fila"><span className="rotulo-fila">{t.volAvisos}</span>{volumen("volAvisos", "listo")}</label>
        <label className="fila"><span className="rotulo-fila">{t.volClic}</span>{volumen("volClic", "tecla")}</label>
        <div className="fila"><span className="rotulo-fila">{t.carpetaProyectos}</span>
          <span className="valor-fila" data-carpeta={carpeta || ""} title={carpeta || undefined}>{corta}</span>
          <button className="boton gris chico" data-accion="cambiar-carpeta" onClick={elegir}>{t.cambiar}</button></div>
      </div>
      <h3>{t.rendimiento}</h3>
      <div className="tarjeta filas">
        <div className="fila potencia" title={t.potenciaTip}>
          <span className="rotulo-fila">{t.potenciaRotulo}<small className="segundo">{t.potenciaExp}</small></span>
          <input type="range" min="0" max="2" step="1" name="potencia" value={nivel} aria-label={t.potenciaRotulo} aria-valuetext={t.potencias[nivel]}
            onChange={(e) => cambiarPrefs({ potencia: POTENCIAS[Number(e.target.value)] })} />
          <div className="botones">
            {POTENCIAS.map((p, i) => (
              <button key={p} className={`boton chico${i === nivel ? " on" : ""}`} data-potencia={p} aria-pressed={i === nivel} onClick={() => cambiarPrefs({ potencia: p })}>{t.potencias[i]}</button>
            ))}
          </div>
        </div>
        <p className="fila segundo" data-potencia-desc="">{t.potenciaDesc[nivel]} {t.potenciaProximo}</p>
      </div>
      {maquina ? (
        <>
          <h3>{t.estaMac}</h3>
          <div className="tarjeta filas">
            <div className="fila"><span className="rotulo-fila">{t.procesadorRotulo}</span>
              <span className="valor-fila" data-maquina="">{t.procesador(Math.round(maquina.nucleos), Math.round(maquina.ram_gb))}</span></div>
            <div className="fila"><span className="rotulo-fila">{t.espacioLibre}</span>
              <span className="valor-fila" data-libre="">{numero.format(maquina.disco_libre_gb)} GB</span></div>
            {typeof maquina.whisper === "boolean" ? (
              <div className="fila" data-modelo-voz={maquina.whisper ? "si" : "no"}><span className="rotulo-fila">{t.modeloVoz}</span>
                <span className="valor-fila largo">{maquina.whisper ? t.modeloVozEsta(maquina.carpeta_whisper)
                  : `${t.modeloVozFalta} ${maquina.carpeta_whisper ? t.dondeModeloVoz(maquina.carpeta_whisper) : t.sinCarpetaModelos}`}</span></div>
            ) : null}
          </div>
        </>
      ) : null}
    </section>
  );
}
