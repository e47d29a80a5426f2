<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="ru">
<context>
    <name>SettingsChecks</name>
    <message>
        <source>Нужен адрес wss:// без пароля, параметров и фрагмента</source>
        <translation>Нужен адрес wss:// без пароля, параметров и фрагмента</translation>
    </message>
    <message>
        <source>Нужен GUID группы в формате UUID v4</source>
        <translation>Нужен GUID группы в формате UUID v4</translation>
    </message>
</context>
<context>
    <name>SyncStatus</name>
    <message>
        <source>Локальное сердце</source>
        <translation>Локальное сердце</translation>
    </message>
    <message>
        <source>Подключение…</source>
        <translation>Подключение…</translation>
    </message>
    <message>
        <source>Восстанавливаем связь…</source>
        <translation>Восстанавливаем связь…</translation>
    </message>
    <message>
        <source>Нет связи · эффект остаётся локальным</source>
        <translation>Нет связи · эффект остаётся локальным</translation>
    </message>
    <message>
        <source>В группе</source>
        <translation>В группе</translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message numerus="yes">
        <source> · рядом %n</source>
        <comment>tray menu&apos;s status line, after the status: the number of the group&apos;s other devices online</comment>
        <translation>
            <numerusform> · рядом %n</numerusform>
            <numerusform> · рядом %n</numerusform>
            <numerusform> · рядом %n</numerusform>
        </translation>
    </message>
    <message>
        <source>Синхронизировать…</source>
        <comment>opens the settings at the group code</comment>
        <translation>Синхронизировать…</translation>
    </message>
    <message>
        <source>Скрыть сердце</source>
        <comment>hides the emblem, a heart</comment>
        <translation>Скрыть сердце</translation>
    </message>
    <message>
        <source>Показать сердце</source>
        <comment>shows the emblem again</comment>
        <translation>Показать сердце</translation>
    </message>
    <message>
        <source>Пауза</source>
        <comment>a check item: beats are neither sent nor played</comment>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Закрепить положение</source>
        <comment>a check item: the emblem cannot be dragged</comment>
        <translation>Закрепить положение</translation>
    </message>
    <message>
        <source>Оформление и настройки…</source>
        <translation>Оформление и настройки…</translation>
    </message>
    <message>
        <source>Выход</source>
        <comment>ends the program</comment>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Bexel · маленький знак внимания</source>
        <translation>Bexel · маленький знак внимания</translation>
    </message>
    <message>
        <source>Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.</source>
        <translation>Не удалось создать значок в трее. Настройки доступны правой кнопкой по сердцу.</translation>
    </message>
</context>
<context>
    <name>bexel::HitSquare</name>
    <message>
        <source>Отправить сердце</source>
        <translation>Отправить сердце</translation>
    </message>
</context>
<context>
    <name>bexel::SettingsView</name>
    <message>
        <source>Рубин</source>
        <extracomment>The emblem&apos;s colour themes.</extracomment>
        <translation>Рубин</translation>
    </message>
    <message>
        <source>Роза</source>
        <translation>Роза</translation>
    </message>
    <message>
        <source>Золото</source>
        <translation>Золото</translation>
    </message>
    <message>
        <source>Маленький знак: я рядом</source>
        <comment>the subtitle under the name Bexel</comment>
        <translation>Маленький знак: я рядом</translation>
    </message>
    <message>
        <source>Закрыть настройки</source>
        <translation>Закрыть настройки</translation>
    </message>
    <message>
        <source>Ближе, даже на расстоянии</source>
        <comment>the heading of the group section</comment>
        <translation>Ближе, даже на расстоянии</translation>
    </message>
    <message>
        <source>Вставьте одинаковый код группы на ваших компьютерах. Нажмите на сердце — и его увидят остальные.</source>
        <translation>Вставьте одинаковый код группы на ваших компьютерах. Нажмите на сердце — и его увидят остальные.</translation>
    </message>
    <message>
        <source>GUID группы</source>
        <comment>the label of the group code field</comment>
        <translation>GUID группы</translation>
    </message>
    <message>
        <source>Создайте группу или вставьте код</source>
        <translation>Создайте группу или вставьте код</translation>
    </message>
    <message>
        <source>Создать группу</source>
        <comment>a button: makes a new group code</comment>
        <translation>Создать группу</translation>
    </message>
    <message>
        <source>Копировать</source>
        <comment>a button: copies the group code</comment>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Отключить</source>
        <comment>a button: empties the group code field, leaving the group</comment>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>Код открывает доступ к группе. Делитесь им только со своими.</source>
        <translation>Код открывает доступ к группе. Делитесь им только со своими.</translation>
    </message>
    <message>
        <source>Ваше сердце</source>
        <comment>the heading of the emblem&apos;s look: theme and size</comment>
        <translation>Ваше сердце</translation>
    </message>
    <message>
        <source>Размер</source>
        <comment>the emblem&apos;s size</comment>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Закрепить положение</source>
        <comment>a switch: the emblem cannot be dragged</comment>
        <translation>Закрепить положение</translation>
    </message>
    <message>
        <source>Спокойная анимация</source>
        <comment>a switch</comment>
        <translation>Спокойная анимация</translation>
    </message>
    <message>
        <source>Без дрожания и летящих частиц</source>
        <comment>under the switch Спокойная анимация</comment>
        <translation>Без дрожания и летящих частиц</translation>
    </message>
    <message>
        <source>Не показывать поверх полноэкранных окон</source>
        <comment>a switch</comment>
        <translation>Не показывать поверх полноэкранных окон</translation>
    </message>
    <message>
        <source>Пауза</source>
        <comment>a switch: beats are neither sent nor played</comment>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Запускать при входе в систему</source>
        <comment>a switch</comment>
        <translation>Запускать при входе в систему</translation>
    </message>
    <message>
        <source>Сервер</source>
        <comment>opens the section with the relay&apos;s address</comment>
        <translation>Сервер</translation>
    </message>
    <message>
        <source>Защищённый WebSocket</source>
        <comment>the label of the relay address field</comment>
        <translation>Защищённый WebSocket</translation>
    </message>
    <message>
        <source>Выйти</source>
        <comment>a button: ends the program</comment>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <comment>a button</comment>
        <translation>Сохранить</translation>
    </message>
    <message numerus="yes">
        <source> · других устройств: %n</source>
        <comment>after the status: the number of the group&apos;s other devices online</comment>
        <translation>
            <numerusform> · других устройств: %n</numerusform>
            <numerusform> · других устройств: %n</numerusform>
            <numerusform> · других устройств: %n</numerusform>
        </translation>
    </message>
    <message>
        <source>Сохраняем…</source>
        <translation>Сохраняем…</translation>
    </message>
    <message>
        <source>Не удалось прочитать настройку автозапуска.</source>
        <translation>Не удалось прочитать настройку автозапуска.</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройки. Проверьте разрешение автозапуска в системе.</source>
        <translation>Не удалось сохранить настройки. Проверьте разрешение автозапуска в системе.</translation>
    </message>
    <message>
        <source>Код скопирован. Передайте его близким.</source>
        <translation>Код скопирован. Передайте его близким.</translation>
    </message>
    <message>
        <source>Пригласить</source>
        <comment>a button: copies an invite link that joins this group</comment>
        <translation>Пригласить</translation>
    </message>
    <message>
        <source>Присоединиться к группе на %1</source>
        <comment>what saving an invite link will do; %1: the server</comment>
        <translation>Присоединиться к группе на %1</translation>
    </message>
    <message>
        <source> · ключ %1…</source>
        <comment>after the server&apos;s name; %1: the first characters of its key</comment>
        <translation> · ключ %1…</translation>
    </message>
    <message>
        <source>Ссылка скопирована. Она открывает группу каждому, кто её получит.</source>
        <translation>Ссылка скопирована. Она открывает группу каждому, кто её получит.</translation>
    </message>
    <message>
        <source>Ссылка-приглашение повреждена. Ничего не изменено.</source>
        <translation>Ссылка-приглашение повреждена. Ничего не изменено.</translation>
    </message>
</context>
</TS>
